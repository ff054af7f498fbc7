/*
 * Tests how logger records are decoded and turned into display text. Each test builds bytes in the
 * layout of a three-byte key, one length byte and the value, then feeds a single record to
 * process_chunk or a whole stream to chop_input. Both fill a LoggerModel, which LoggerTexts then
 * renders as optional strings. The table-driven tests check exact values and rejected records,
 * while the later ones compare flat snapshots of the whole model to show that cut or random input
 * changes nothing it should not.
 */
#include "logger/records.h"
#include "report/logger_texts.h"

#include <QRandomGenerator>
#include <QTest>

#include <functional>
#include <map>

namespace {

using Field = std::function<LoggerTexts::Text(const LoggerTexts &)>;

// Wraps a pointer to a LoggerTexts member function so that it can be called like the lambdas in
// the table. The pointer is captured by value, so the returned function has no lifetime ties; the
// LoggerTexts object is supplied on each call.
Field of(LoggerTexts::Of text) {
    return [text](const LoggerTexts &texts) { return (texts.*text)(); };
}

// Every display string by its field's name, so that one table can speak about all of them.
const std::map<QString, Field> &text_fields() {
    // Built once, on the first call, and shared by reference after that. The map keeps its keys
    // sorted, so walking it gives the same order every time, which snapshot needs. The keys are
    // also the strings that the test rows give in their "field" column, so renaming one means
    // changing those rows too. Accessors that take an argument need a lambda to fix it; the others
    // go through of().
    static const std::map<QString, Field> fields = {
        {"qv_device_vl_id", of(&LoggerTexts::qv_device_vl_id)},
        {"qv_device_prodution_number", of(&LoggerTexts::qv_device_prodution_number)},
        {"qv_device_pcb_type", of(&LoggerTexts::qv_device_pcb_type)},
        {"ef_production_date", of(&LoggerTexts::ef_production_date)},
        {"qv_time_vl_time_utc", of(&LoggerTexts::qv_time_vl_time_utc)},
        {"qv_firmware_version", of(&LoggerTexts::qv_firmware_version)},
        {"qv_firmware_date", of(&LoggerTexts::qv_firmware_date)},
        {"qv_firmware_desctiption", of(&LoggerTexts::qv_firmware_desctiption)},
        {"qv_bootloader_version", of(&LoggerTexts::qv_bootloader_version)},
        {"qv_bootloader_date", of(&LoggerTexts::qv_bootloader_date)},
        {"qv_bootloader_firmware_desctiption",
         of(&LoggerTexts::qv_bootloader_firmware_desctiption)},
        {"qv_logger_stateactive_standby", of(&LoggerTexts::qv_logger_stateactive_standby)},
        {"qv_logger_statetemperature", of(&LoggerTexts::qv_logger_statetemperature)},
        {"qv_logger_state_main_voltage", of(&LoggerTexts::qv_logger_state_main_voltage)},
        {"qv_factory_parameter_device_mode", of(&LoggerTexts::qv_factory_parameter_device_mode)},
        {"qv_factory_parameter_acc_sample_rate",
         of(&LoggerTexts::qv_factory_parameter_acc_sample_rate)},
        {"qv_factory_parameter_acc_range_select",
         of(&LoggerTexts::qv_factory_parameter_acc_range_select)},
        {"qv_factory_parameter_mag_sample_rate",
         of(&LoggerTexts::qv_factory_parameter_mag_sample_rate)},
        {"qv_factory_parameter_mag_resolution",
         of(&LoggerTexts::qv_factory_parameter_mag_resolution)},
        {"qv_factory_parameter_start_time", of(&LoggerTexts::qv_factory_parameter_start_time)},
        {"qv_user_parameter_device_mode", of(&LoggerTexts::qv_user_parameter_device_mode)},
        {"qv_user_parameter_acc_sample_rate", of(&LoggerTexts::qv_user_parameter_acc_sample_rate)},
        {"qv_user_parameter_acc_range_select",
         of(&LoggerTexts::qv_user_parameter_acc_range_select)},
        {"qv_user_parameter_mag_sample_rate", of(&LoggerTexts::qv_user_parameter_mag_sample_rate)},
        {"qv_user_parameter_mag_resolution", of(&LoggerTexts::qv_user_parameter_mag_resolution)},
        {"qv_user_parameter_start_time", of(&LoggerTexts::qv_user_parameter_start_time)},
        {"iwrc", [](const LoggerTexts &t) { return t.counter(&LoggerModel::iwrc); }},
        {"porc", [](const LoggerTexts &t) { return t.counter(&LoggerModel::porc); }},
        {"wwrc", [](const LoggerTexts &t) { return t.counter(&LoggerModel::wwrc); }},
        {"brrc", [](const LoggerTexts &t) { return t.counter(&LoggerModel::brrc); }},
        {"srrc", [](const LoggerTexts &t) { return t.counter(&LoggerModel::srrc); }},
        {"ewrc", [](const LoggerTexts &t) { return t.counter(&LoggerModel::ewrc); }},
        {"eprc", [](const LoggerTexts &t) { return t.counter(&LoggerModel::eprc); }},
        {"nmic", [](const LoggerTexts &t) { return t.counter(&LoggerModel::nmic); }},
        {"hfic", [](const LoggerTexts &t) { return t.counter(&LoggerModel::hfic); }},
        {"mfic", [](const LoggerTexts &t) { return t.counter(&LoggerModel::mfic); }},
        {"bfic", [](const LoggerTexts &t) { return t.counter(&LoggerModel::bfic); }},
        {"ufic", [](const LoggerTexts &t) { return t.counter(&LoggerModel::ufic); }},
        {"svcc", [](const LoggerTexts &t) { return t.counter(&LoggerModel::svcc); }},
        {"psvic", [](const LoggerTexts &t) { return t.counter(&LoggerModel::psvic); }},
        {"sensor1", [](const LoggerTexts &t) { return t.written_sectors(kAccelerometer); }},
        {"sensor2", [](const LoggerTexts &t) { return t.written_sectors(kMagnetometer); }},
        {"sensor4", [](const LoggerTexts &t) { return t.written_sectors(kLight); }},
        {"sensor5", [](const LoggerTexts &t) { return t.written_sectors(kTemperature); }},
    };
    return fields;
}

// Every field of the model, display strings and numbers alike, as one comparable list.
QStringList snapshot(const LoggerModel &m) {
    // The list has the same length and order for every model, because absent fields still get an
    // entry. The tests rely on this when they compare two snapshots index by index.
    QStringList out;
    for (const auto &[name, field] : text_fields()) {
        // An absent field becomes a visible marker instead of an empty string, so a field that was
        // never set differs from one that decoded to empty text. Tests search for the exact ending
        // "=<absent>", so the marker must stay the same here and in the number entries below.
        out << name + QLatin1Char('=') + field(LoggerTexts(m)).value_or(QStringLiteral("<absent>"));
    }
    // Generic because the numeric fields are optionals of different widths, such as quint32 for
    // the block counts and quint16 for the sector size.
    const auto number = [](const auto &value) {
        return value ? QString::number(*value) : QStringLiteral("<absent>");
    };
    // The flag is written as 1 or 0, so a stored false stays distinct from a flag that was never
    // set.
    out << "old_fw=" + (m.Read_data_old_fw ? QString::number(*m.Read_data_old_fw) : "<absent>");
    out << "blocks_acc=" + number(m.written_blocks_acc);
    out << "blocks_mag=" + number(m.written_blocks_mag);
    out << "blocks_light=" + number(m.written_blocks_light);
    out << "blocks_temp=" + number(m.written_blocks_temp);
    out << "mem_sector_nr=" + number(m.mem_sector_nr);
    out << "mem_sector_size=" + number(m.mem_sector_size);
    return out;
}

// Builds one record from hex text and works out the length byte itself: key "010401" with value
// "2A010000" gives 01 04 01 04 2A 01 00 00. The length is a single byte, so the value must not
// exceed 255 bytes. Records whose length is meant to disagree with their content are therefore
// written out with fromHex in the tests.
QByteArray rec(const char *key_hex, const QByteArray &value_hex) {
    const QByteArray value = QByteArray::fromHex(value_hex);
    return QByteArray::fromHex(key_hex) + char(value.size()) + value;
}

// A stream a healthy logger could send: identity, versions, state, counters, parameters, counts.
QByteArray full_stream() {
    // Every record comes from rec, so the stream ends exactly on a record boundary, and the random
    // test depends on that when it appends bytes. Not every field is covered: of the counters only
    // 16, 18 and 2C are sent, so the others stay absent even after the whole stream is decoded.
    return rec("010101", "67120000") + rec("010201", "150C1F") + rec("010301", "03020106") +
           rec("010401", "2A010000") + rec("010501", "002A5F29") + rec("010701", "140302010004") +
           rec("010801", "15061E010203") + rec("010901", "B4") + rec("010A01", "6666") +
           rec("010B01", "4DA8D37AFFE91D66") + rec("010C01", "424F4F544C445231") +
           rec("011301", "01") + rec("011401", "00B0EF00") + rec("011601", "02") +
           rec("011801", "03") + rec("012C01", "09") + rec("013001", "0002") + rec("0F0101", "1B") +
           rec("0F0201", "02") + rec("0F0301", "01") + rec("0F0401", "01") +
           rec("0F0501", "05000000") + rec("0F0601", "06000000") + rec("0F0801", "07000000") +
           rec("0F0901", "08000000") + rec("0F0A01", "FFFFFFFF") + rec("0F0B01", "55") +
           rec("8F0101", "13") + rec("8F0201", "FF") + rec("8F0301", "03") + rec("8F0401", "02") +
           rec("8F0B01", "AA");
}

} // namespace

// Qt Test calls the private slots as test functions. A slot whose name ends in _data is not a test
// itself: it fills the table for the slot of the same name, which then runs once per row with a
// fresh model. Slots without such a partner run once. The QFETCH names and types must match the
// columns added in the _data slot.
class tst_records : public QObject {
    Q_OBJECT

private slots:
    void decodes_display_string_data();
    void decodes_display_string();
    void old_firmware_flag_data();
    void old_firmware_flag();
    void memory_geometry_and_block_counts();
    void skips_records_it_cannot_trust_data();
    void skips_records_it_cannot_trust();
    void splits_stream_data();
    void splits_stream();
    void truncated_stream_never_gives_a_wrong_value();
    void random_streams_stay_inside_the_buffer();
};

// Gives one record per row, the display field it should set and the exact text expected. The rows
// cover ordinary values, both ends of the range and codes outside the known set.
void tst_records::decodes_display_string_data() {
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("expected");

    // Streams the values in the order in which the columns were added above; Qt Test matches them
    // by position and type. The key and value are hex text, which rec turns into a complete
    // record.
    const auto row = [](const char *name, const char *key, const char *value, const char *field,
                        const QString &expected) {
        QTest::newRow(name) << rec(key, value) << QString::fromLatin1(field) << expected;
    };

    // Multi-byte numbers are little-endian: 2A 01 00 00 is 0x0000012A, which is 298. The largest
    // value in the next row shows that the id is treated as unsigned, since a signed reading would
    // give -1.
    row("logger id 298", "010401", "2A010000", "qv_device_vl_id", "298");
    row("logger id largest u32", "010401", "FFFFFFFF", "qv_device_vl_id", "4294967295");
    row("production number", "010101", "67120000", "qv_device_prodution_number", "4711");
    // The date bytes are year, month and day, with the year counted from 2000: 18 0C 1F is 24, 12,
    // 31 and so 31.12.2024. The next row checks that days and months below ten are padded with a
    // zero.
    row("production date", "010201", "180C1F", "ef_production_date", "31.12.2024");
    row("production date one digit day", "010201", "010203", "ef_production_date", "03.02.2001");
    // The first two bytes are the version, minor before major: 03 02 gives V2.3. The last two must
    // be 01 06 for the name to appear, and the next two rows change one of them at a time to get
    // "undefined".
    row("pcb type known family", "010301", "03020106", "qv_device_pcb_type", "Talmur Motion V2.3");
    row("pcb type other family", "010301", "03020105", "qv_device_pcb_type", "undefined");
    row("pcb type wrong b2", "010301", "03020206", "qv_device_pcb_type", "undefined");
    row("logger clock zero", "010501", "00000000", "qv_time_vl_time_utc", "01.01.2000 00:00:00");
    // The clock counts seconds from the start of 2000. 4D 93 E2 01 is 31626061, which is 366 days
    // (31622400) plus 3661 seconds, so this row fails if 2000 is not handled as a leap year.
    row("logger clock one leap year on", "010501", "4D93E201", "qv_time_vl_time_utc",
        "01.01.2001 01:01:01");
    row("logger clock largest", "010501", "FFFFFFFF", "qv_time_vl_time_utc", "07.02.2136 06:28:15");
    // A version record has six value bytes: the date in the first three and the version in the
    // last three. Here 15 06 01 is the date and 01 02 03 gives 1.2.3. The rows after it take the
    // other half, or the firmware's record of the same shape.
    row("bootloader version", "010701", "150601010203", "qv_bootloader_version", "1.2.3");
    row("bootloader date", "010701", "15061E010203", "qv_bootloader_date", "30.06.2021");
    row("firmware version 1.0.1", "010801", "15061E010001", "qv_firmware_version", "1.0.1");
    row("firmware date", "010801", "15061E010001", "qv_firmware_date", "30.06.2021");
    // Version parts are shown as plain decimals without padding, so 0A 00 FF becomes 10.0.255.
    row("firmware version plain decimals", "010801", "15061E0A00FF", "qv_firmware_version",
        "10.0.255");
    // One step is 0.02 V: 180 * 0.02 = 3.60, and the top value 255 gives 5.10. Two decimals are
    // kept even for zero.
    row("voltage 180", "010901", "B4", "qv_logger_state_main_voltage", "3.60 V");
    row("voltage zero", "010901", "00", "qv_logger_state_main_voltage", "0.00 V");
    row("voltage largest", "010901", "FF", "qv_logger_state_main_voltage", "5.10 V");
    // The expected texts fit -46.80 + 175.72 * raw / 65536. Here raw is 0x6666 = 26214, which
    // gives 70.29 - 46.80 = 23.49. Both bytes are equal in this row, so it cannot reveal a swapped
    // byte order; the row below zero does that.
    row("temperature room", "010A01", "6666", "qv_logger_statetemperature",
        QString::fromUtf8("23.49°C"));
    row("temperature lowest", "010A01", "0000", "qv_logger_statetemperature",
        QString::fromUtf8("-46.80°C"));
    row("temperature highest", "010A01", "FFFF", "qv_logger_statetemperature",
        QString::fromUtf8("128.92°C"));
    // The bytes 68 42 are read little-endian as 0x4268 = 17000, giving 45.58 - 46.80 = -1.22. Read
    // the other way round they would give a temperature above zero.
    row("temperature below zero", "010A01", "6842", "qv_logger_statetemperature",
        QString::fromUtf8("-1.22°C"));
    row("firmware description", "010B01", "4DA8D37AFFE91D66", "qv_firmware_desctiption",
        "MOTIONFW");
    // Each byte is one Latin-1 character, so E9, B0 and FF become é, ° and ÿ. Decoding the bytes
    // as UTF-8 would not give this text.
    row("description latin1 bytes", "010C01", "E9B04142434445FF",
        "qv_bootloader_firmware_desctiption", QString::fromUtf8("é°ABCDEÿ"));
    // Ten bytes are sent and only the first eight are kept, so a value that is too long is still
    // accepted, unlike one that is too short.
    row("description longer value keeps eight", "010B01", "41424344454647484950",
        "qv_firmware_desctiption", "ABCDEFGH");
    row("state active", "011301", "01", "qv_logger_stateactive_standby", "[1] Active");
    row("state standby", "011301", "00", "qv_logger_stateactive_standby", "[0] Standby");
    row("state other", "011301", "02", "qv_logger_stateactive_standby", "undefined");
    row("factory mode", "0F0101", "1B", "qv_factory_parameter_device_mode", "0x1B");
    row("user mode lower hex", "8F0101", "0a", "qv_user_parameter_device_mode", "0x0A");
    // The mode is shown as raw hex, so FF looks the same as it would in the coded parameters
    // below, where it is a case of its own.
    row("user mode unset", "8F0101", "FF", "qv_user_parameter_device_mode", "0xFF");
    row("factory acc rate 10", "0F0201", "01", "qv_factory_parameter_acc_sample_rate", "[1] 10 Hz");
    row("user acc rate 25", "8F0201", "02", "qv_user_parameter_acc_sample_rate", "[2] 25 Hz");
    row("user acc rate 50", "8F0201", "03", "qv_user_parameter_acc_sample_rate", "[3] 50 Hz");
    // In the coded parameters FF is shown as 0xFF, while any other code outside the list, such as
    // 00 in the next row, becomes "undefined". The range, magnetometer rate and resolution rows
    // repeat this pair of cases.
    row("user acc rate unset", "8F0201", "FF", "qv_user_parameter_acc_sample_rate", "0xFF");
    row("user acc rate other", "8F0201", "00", "qv_user_parameter_acc_sample_rate", "undefined");
    row("factory acc range 2 g", "0F0301", "00", "qv_factory_parameter_acc_range_select",
        QString::fromUtf8("[0] ±2 g"));
    row("user acc range 4 g", "8F0301", "01", "qv_user_parameter_acc_range_select",
        QString::fromUtf8("[1] ±4 g"));
    row("user acc range 8 g", "8F0301", "02", "qv_user_parameter_acc_range_select",
        QString::fromUtf8("[2] ±8 g"));
    row("user acc range 16 g", "8F0301", "03", "qv_user_parameter_acc_range_select",
        QString::fromUtf8("[3] ±16 g"));
    row("user acc range unset", "8F0301", "FF", "qv_user_parameter_acc_range_select", "0xFF");
    row("user acc range other", "8F0301", "04", "qv_user_parameter_acc_range_select", "undefined");
    row("factory mag rate 20", "0F0401", "02", "qv_factory_parameter_mag_sample_rate", "[2] 20 Hz");
    row("user mag rate 10", "8F0401", "01", "qv_user_parameter_mag_sample_rate", "[1] 10 Hz");
    row("user mag rate 50", "8F0401", "03", "qv_user_parameter_mag_sample_rate", "[3] 50 Hz");
    row("user mag rate unset", "8F0401", "FF", "qv_user_parameter_mag_sample_rate", "0xFF");
    row("user mag rate other", "8F0401", "09", "qv_user_parameter_mag_sample_rate", "undefined");
    row("factory resolution full", "0F0B01", "55", "qv_factory_parameter_mag_resolution",
        "[0x55] Full");
    row("user resolution half", "8F0B01", "AA", "qv_user_parameter_mag_resolution", "[0xAA] Half");
    row("user resolution unset", "8F0B01", "FF", "qv_user_parameter_mag_resolution", "0xFF");
    row("user resolution other", "8F0B01", "00", "qv_user_parameter_mag_resolution", "undefined");
    // A start time with all bits set is shown as hex, not as a date. The logger clock treats the
    // same bytes as an ordinary time in 2136, so the two fields cannot share one formatter
    // unchanged. Zero is a real time in both.
    row("start time unset", "0F0A01", "FFFFFFFF", "qv_factory_parameter_start_time", "0xFFFFFFFF");
    row("start time zero", "0F0A01", "00000000", "qv_factory_parameter_start_time",
        "01.01.2000 00:00:00");
    // Sensors 1 and 2 count 32 sectors per block, so 5 blocks give 160. Sensors 4 and 5 count 2
    // per block, so the same 5 give 10.
    row("acc written 5 blocks", "0F0501", "05000000", "sensor1", "160");
    row("mag written 5 blocks", "0F0601", "05000000", "sensor2", "160");
    row("light written 5 blocks", "0F0801", "05000000", "sensor4", "10");
    row("temp written 5 blocks", "0F0901", "05000000", "sensor5", "10");
    // 4294967295 * 32 = 137438953440 does not fit in 32 bits, so the multiplication has to be done
    // in a wider type. The next row shows the same for a factor of 2.
    row("acc written largest count", "0F0501", "FFFFFFFF", "sensor1", "137438953440");
    row("temp written largest count", "0F0901", "FFFFFFFF", "sensor5", "8589934590");

    // Pairs the middle key byte, in hex, with the field name. The loop puts 01 on both sides, so
    // "16" becomes the key 011601. The value C8 is 200, which would come out negative if the byte
    // were read as signed.
    const char *counters[][2] = {{"16", "iwrc"}, {"18", "porc"}, {"19", "wwrc"}, {"1A", "brrc"},
                                 {"1C", "srrc"}, {"1D", "ewrc"}, {"1E", "eprc"}, {"26", "nmic"},
                                 {"27", "hfic"}, {"28", "mfic"}, {"29", "bfic"}, {"2A", "ufic"},
                                 {"2B", "svcc"}, {"2C", "psvic"}};
    for (const auto &counter : counters) {
        const QByteArray key = QByteArray("01") + counter[0] + "01";
        QTest::newRow(qPrintable(QStringLiteral("counter %1").arg(counter[1])))
            << rec(key.constData(), "C8") << QString::fromLatin1(counter[1]) << "200";
    }
}

void tst_records::decodes_display_string() {
    QFETCH(QByteArray, record);
    QFETCH(QString, field);
    QFETCH(QString, expected);

    LoggerModel model;
    process_chunk(record, model);
    // The lookup uses at(), which throws for a name that is not in the table, so a misspelled
    // field in a row cannot pass unnoticed.
    const LoggerTexts::Text value = text_fields().at(field)(LoggerTexts(model));
    // QVERIFY2 leaves the function when it fails, so the optional is not dereferenced below while
    // it is empty.
    QVERIFY2(value.has_value(), qPrintable(field + " stayed absent"));
    QCOMPARE(*value, expected);

    // A record sets its own fields and no other: two for a version record, one for the rest.
    const bool version_record =
        record.at(0) == 0x01 && (record.at(1) == 0x07 || record.at(1) == 0x08);
    // Counting the fields that are set catches a record that also writes to a neighbour, which the
    // check of the expected field alone would miss. Keys 0107 and 0108 set both a version and a
    // date, hence the two.
    int set = 0;
    for (const auto &entry : text_fields()) {
        set += entry.second(LoggerTexts(model)).has_value() ? 1 : 0;
    }
    QCOMPARE(set, version_record ? 2 : 1);
}

// Only 1.0.0 and 1.0.1 count as old. The 0.0.1 row rules out a simple "less than 1.0.2"
// comparison, and 1.1.0 and 2.0.0 show that all three parts matter.
void tst_records::old_firmware_flag_data() {
    QTest::addColumn<QByteArray>("version");
    QTest::addColumn<bool>("old");

    QTest::newRow("1.0.0") << QByteArray::fromHex("010000") << true;
    QTest::newRow("1.0.1") << QByteArray::fromHex("010001") << true;
    QTest::newRow("1.0.2") << QByteArray::fromHex("010002") << false;
    QTest::newRow("1.1.0") << QByteArray::fromHex("010100") << false;
    QTest::newRow("2.0.0") << QByteArray::fromHex("020000") << false;
    QTest::newRow("0.0.1") << QByteArray::fromHex("000001") << false;
}

void tst_records::old_firmware_flag() {
    QFETCH(QByteArray, version);
    QFETCH(bool, old);

    LoggerModel model;
    // Before any record arrives the flag is absent, not false, so the comparison below can only
    // succeed if the record has set it.
    QVERIFY(!model.Read_data_old_fw.has_value());
    // The three date bytes must come before the version to make up the six-byte value; the date
    // itself has no effect on the flag.
    process_chunk(rec("010801", "15061E" + version.toHex()), model);
    QCOMPARE(model.Read_data_old_fw, std::optional<bool>(old));

    // The bootloader's version says nothing about how the firmware transfers blocks.
    LoggerModel bootloader_only;
    process_chunk(rec("010701", "15061E" + version.toHex()), bootloader_only);
    QVERIFY(!bootloader_only.Read_data_old_fw.has_value());
}

// Checks the numeric fields directly, at the limits of their types. The bytes 00 00 00 80 are
// little-endian 0x80000000, which sets just the top bit and would show a signed conversion. A
// count of zero must be stored as 0 and displayed as "0", not left absent.
void tst_records::memory_geometry_and_block_counts() {
    LoggerModel model;
    chop_input(rec("011401", "FFFFFFFF") + rec("013001", "FFFF") + rec("0F0501", "05000000") +
                   rec("0F0601", "00000080") + rec("0F0801", "00000000") +
                   rec("0F0901", "FFFFFFFF"),
               model);
    QCOMPARE(model.mem_sector_nr, std::optional<quint32>(4294967295u));
    QCOMPARE(model.mem_sector_size, std::optional<quint16>(65535));
    QCOMPARE(model.written_blocks_acc, std::optional<quint32>(5));
    QCOMPARE(model.written_blocks_mag, std::optional<quint32>(0x80000000u));
    QCOMPARE(model.written_blocks_light, std::optional<quint32>(0));
    QCOMPARE(model.written_blocks_temp, std::optional<quint32>(0xFFFFFFFFu));
    QCOMPARE(LoggerTexts(model).written_sectors(kLight), std::optional<QString>("0"));
}

// Each row is a single record that must leave the model untouched. The groups are a third key byte
// other than 01, keys that are not known, records cut off in or before the length, and values
// shorter than their field needs.
void tst_records::skips_records_it_cannot_trust_data() {
    QTest::addColumn<QByteArray>("record");

    QTest::newRow("flag 0x00") << QByteArray::fromHex("010400042A010000");
    QTest::newRow("flag 0x02") << QByteArray::fromHex("010402042A010000");
    QTest::newRow("flag 0x81") << QByteArray::fromHex("010481042A010000");
    QTest::newRow("unknown system id") << rec("010601", "2A010000");
    QTest::newRow("unknown group") << rec("020401", "2A010000");
    QTest::newRow("user start time not in the table") << rec("8F0A01", "00000000");
    QTest::newRow("header only three bytes") << QByteArray::fromHex("010401");
    QTest::newRow("empty record") << QByteArray();
    QTest::newRow("id value three of four bytes") << rec("010401", "2A0100");
    // The length byte promises four value bytes but only two follow, so the record must be judged
    // by what is there as well as by what it claims.
    QTest::newRow("id length says 4, 2 there") << QByteArray::fromHex("010401042A01");
    QTest::newRow("clock empty value") << rec("010501", "");
    QTest::newRow("date two of three bytes") << rec("010201", "150C");
    QTest::newRow("pcb three of four bytes") << rec("010301", "030201");
    QTest::newRow("firmware five of six bytes") << rec("010801", "15061E0100");
    QTest::newRow("bootloader five of six bytes") << rec("010701", "15061E0100");
    QTest::newRow("voltage empty") << rec("010901", "");
    QTest::newRow("temperature one byte") << rec("010A01", "66");
    QTest::newRow("description seven bytes") << rec("010B01", "41424344454647");
    QTest::newRow("state empty") << rec("011301", "");
    QTest::newRow("sector count three bytes") << rec("011401", "00B0EF");
    QTest::newRow("sector size one byte") << rec("013001", "02");
    QTest::newRow("user mode empty") << rec("8F0101", "");
    QTest::newRow("acc count three bytes") << rec("0F0501", "050000");
    QTest::newRow("start time two bytes") << rec("0F0A01", "FFFF");
    QTest::newRow("counter empty") << rec("011601", "");
    // A short length byte hides the bytes behind it: they belong to no value.
    QTest::newRow("length 2 before 4 value bytes") << QByteArray::fromHex("010401022A010000");
}

void tst_records::skips_records_it_cannot_trust() {
    QFETCH(QByteArray, record);

    LoggerModel model;
    process_chunk(record, model);
    // Starting from an empty model shows that nothing was taken from the record. This also covers
    // rows that carry the id 298, the same id as in full_stream, where the second half of the test
    // could not see a difference.
    QCOMPARE(snapshot(model), snapshot(LoggerModel()));

    // A field set by an earlier record survives the bad one.
    LoggerModel earlier;
    chop_input(full_stream(), earlier);
    const QStringList before = snapshot(earlier);
    process_chunk(record, earlier);
    QCOMPARE(snapshot(earlier), before);
}

// Rows hold a stream and the texts expected for the id and the voltage, where an empty string
// stands for an absent field. They cover where one record ends and the next begins, and what
// happens to the rest when a length is wrong.
void tst_records::splits_stream_data() {
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QString>("vl_id");
    QTest::addColumn<QString>("voltage");

    const QByteArray id = rec("010401", "2A010000");
    const QByteArray volt = rec("010901", "B4");
    QTest::newRow("two records") << id + volt << "298"
                                 << "3.60 V";
    QTest::newRow("two stray bytes at the end") << id + volt + QByteArray::fromHex("0104") << "298"
                                                << "3.60 V";
    QTest::newRow("one stray byte at the end") << id + volt + QByteArray::fromHex("01") << "298"
                                               << "3.60 V";
    QTest::newRow("three stray bytes at the end")
        << id + volt + QByteArray::fromHex("010901") << "298"
        << "3.60 V";
    // The length claims 255 bytes and 10 follow. The broken record is dropped, while the id
    // decoded before it stays.
    QTest::newRow("last length runs past the end")
        << id + QByteArray::fromHex("010901FF") + QByteArray(10, '\x01') << "298"
        << "";
    // The length 0x40 claims 64 bytes, but only 9 are left: four of the id and the five of the
    // voltage record. Splitting stops there and does not search for the next valid key, so both
    // fields stay absent.
    QTest::newRow("length runs past the end hides the rest")
        << QByteArray::fromHex("010401402A010000") + volt << ""
        << "";
    // An unknown key is stepped over by its length byte, so the voltage record behind it is still
    // found.
    QTest::newRow("unknown record between known ones")
        << id + rec("7F7F01", "0102030405") + volt << "298"
        << "3.60 V";
    // A length of zero is a complete record and moves the split on by the header alone. The empty
    // voltage sets nothing, and the real one after it is decoded.
    QTest::newRow("zero-length record between known ones") << id + rec("010901", "") + volt << "298"
                                                           << "3.60 V";
    QTest::newRow("later record overwrites") << id + rec("010401", "05000000") + volt << "5"
                                             << "3.60 V";
    QTest::newRow("empty stream") << QByteArray() << ""
                                  << "";
}

void tst_records::splits_stream() {
    QFETCH(QByteArray, stream);
    QFETCH(QString, vl_id);
    QFETCH(QString, voltage);

    LoggerModel model;
    chop_input(stream, model);
    const LoggerTexts texts(model);
    QCOMPARE(texts.qv_device_vl_id().value_or(QString()), vl_id);
    QCOMPARE(texts.qv_logger_state_main_voltage().value_or(QString()), voltage);
    // value_or turns an absent id into an empty string, so the comparison above cannot tell absent
    // from empty. This line makes sure that the id is really unset.
    QCOMPARE(texts.qv_device_vl_id().has_value(), !vl_id.isEmpty());
}

void tst_records::truncated_stream_never_gives_a_wrong_value() {
    const QByteArray stream = full_stream();
    LoggerModel whole;
    chop_input(stream, whole);
    const QStringList full = snapshot(whole);
    // Makes sure the reference snapshot holds real values. If the full stream decoded to nothing,
    // every prefix would also be absent and the loop below would pass without checking anything.
    QVERIFY(!full.contains("qv_device_vl_id=<absent>"));
    QVERIFY(!full.contains("blocks_temp=<absent>"));

    // Any prefix decodes each field either to its full-stream value or not at all.
    for (int length = 0; length <= stream.size(); ++length) {
        LoggerModel part;
        // Prefixes run from the empty stream to the whole one, so the cut falls once at every
        // position: inside a key, before a length, within a value and between records.
        chop_input(stream.left(length), part);
        const QStringList partial = snapshot(part);
        for (int i = 0; i < partial.size(); ++i) {
            if (!partial.at(i).endsWith("=<absent>")) {
                QVERIFY2(
                    partial.at(i) == full.at(i),
                    qPrintable(QStringLiteral("prefix %1: %2").arg(length).arg(partial.at(i))));
            }
        }
    }
}

void tst_records::random_streams_stay_inside_the_buffer() {
    // Fixed seed: a failure can be replayed. Under the address sanitizer any read past a buffer
    // aborts here. Whatever garbage follows a complete stream, each field ends as the garbage set
    // it or as the complete stream left it.
    const QByteArray good = full_stream();
    LoggerModel good_model;
    chop_input(good, good_model);
    const QStringList good_fields = snapshot(good_model);

    QRandomGenerator random(0x7A1);
    for (int round = 0; round < 20000; ++round) {
        // The size is 0 to 63, so empty input is included. The buffer starts out uninitialized,
        // but the loop below writes every byte before anything reads it.
        QByteArray garbage(int(random.bounded(64)), Qt::Uninitialized);
        for (char &byte : garbage) {
            byte = char(random.bounded(256));
        }
        // Steer half the rounds towards known keys so that value decoding is reached often.
        if (garbage.size() >= 4 && round % 2 == 0) {
            // Even rounds divisible by three, such as 0 and 6, get group 01, and the other even
            // ones get 0F. The second key byte stays random, the flag is the accepted 01, and a
            // length of 0 to 9 often fits in the buffer, giving values that are too short, exact
            // or too long. The size check above keeps these four writes in range.
            garbage[0] = char(round % 3 == 0 ? 0x01 : 0x0F);
            garbage[2] = 0x01;
            garbage[3] = char(random.bounded(10));
        }
        LoggerModel garbage_only;
        chop_input(garbage, garbage_only);
        LoggerModel combined;
        // The complete stream ends on a record boundary, so the appended bytes are split just as
        // they are on their own in garbage_only. That is what allows the expected result to be put
        // together from the two separate snapshots.
        chop_input(good + garbage, combined);

        const QStringList from_garbage = snapshot(garbage_only);
        const QStringList result = snapshot(combined);
        for (int i = 0; i < result.size(); ++i) {
            // A later record overwrites an earlier one, so a field set by the garbage wins;
            // otherwise the value from the complete stream must have survived.
            const QString &expected =
                from_garbage.at(i).endsWith("=<absent>") ? good_fields.at(i) : from_garbage.at(i);
            QVERIFY2(result.at(i) == expected,
                     qPrintable(QStringLiteral("round %1: %2").arg(round).arg(result.at(i))));
        }
    }
}

// Generates a main function that runs the tests without creating an application object. The moc
// include after it is needed because the Q_OBJECT class is defined in a .cpp file, so its
// generated code has to be compiled here.
QTEST_APPLESS_MAIN(tst_records)
#include "tst_records.moc"
