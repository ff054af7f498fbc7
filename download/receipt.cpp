/*
 * Turns a Receipt into the JSON text kept beside its data file and back, and checks a data file
 * against it. Saving runs through receipt_json() into a QSaveFile; loading runs through
 * load_receipt() into parse_receipt(), which gives either a receipt that passed its checks or a
 * problem with a reason. verify_data_file() builds on the loading: it compares header, size and
 * SHA-256 in that order and gathers mismatches, which describe() puts into words. Code that uses a
 * receipt's sensor relies on the pointer being set, so a reading's problem must be looked at
 * before its receipt.
 */
#include "download/receipt.h"

#include "download/data_file.h"
#include "download/sha256.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <utility>

namespace {

// Both directions of the translation use this one table. An outcome without a row here would be
// saved as an empty text, which parse_receipt() then refuses, so a new outcome needs its row and a
// larger array size.
constexpr std::array<std::pair<ReceiptOutcome, const char *>, 9> kOutcomeKeys{{
    {ReceiptOutcome::Running, "running"},
    {ReceiptOutcome::Complete, "complete"},
    {ReceiptOutcome::NoCount, "no_count"},
    {ReceiptOutcome::CrcError, "crc_error"},
    {ReceiptOutcome::UartError, "uart_error"},
    {ReceiptOutcome::Cancelled, "cancelled"},
    {ReceiptOutcome::PortLost, "port_lost"},
    {ReceiptOutcome::DiskError, "disk_error"},
    {ReceiptOutcome::BeyondMemory, "beyond_memory"},
}};

// JSON numbers pass through a double, which holds whole numbers exactly only up to 2^53 =
// 9007199254740992. One more than that would already be read back as 2^53, a different block
// number.
constexpr qint64 kLargestExactJsonInteger = qint64(1) << 53;

// The change to UTC makes the text end in Z, and Qt::ISODate writes no milliseconds. A time with a
// fraction would therefore not compare equal to itself after a save and a load.
QString utc_text(const QDateTime &time) {
    return time.toUTC().toString(Qt::ISODate);
}

QJsonValue optional_number(const std::optional<qint64> &value) {
    return value ? QJsonValue(static_cast<double>(*value)) : QJsonValue(QJsonValue::Null);
}

// Reads the fields of one receipt object; the first field that is wrong ends the reading with a
// reason that names it.
class FieldReader {
public:
    explicit FieldReader(const QJsonObject &object) : m_object(object) {}

    const QString &problem() const { return m_problem; }

    // A missing name reads as an undefined value, which is no number and so fails here like a
    // wrong one; fail() then tells the two apart in its words.
    std::optional<qint64> integer(const char *name, qint64 lowest, qint64 highest) {
        const QJsonValue value = m_object.value(QLatin1String(name));
        if (!is_whole(value, lowest, highest)) {
            fail(name, QStringLiteral("a whole number from %1 to %2").arg(lowest).arg(highest));
            return std::nullopt;
        }
        return static_cast<qint64>(value.toDouble());
    }

    // Outer nullopt: wrong; inner nullopt: null.
    std::optional<std::optional<qint64>> nullable_integer(const char *name, qint64 lowest,
                                                          qint64 highest) {
        const QJsonValue value = m_object.value(QLatin1String(name));
        // Only a written null passes here. A missing field is undefined rather than null and falls
        // through to the failure below, so a caller that allows absence has to ask contains()
        // first.
        if (value.isNull()) {
            return std::optional<qint64>();
        }
        if (!is_whole(value, lowest, highest)) {
            fail(name,
                 QStringLiteral("a whole number from %1 to %2 or null").arg(lowest).arg(highest));
            return std::nullopt;
        }
        return std::optional<qint64>(static_cast<qint64>(value.toDouble()));
    }

    std::optional<QString> text(const char *name) {
        const QJsonValue value = m_object.value(QLatin1String(name));
        if (!value.isString()) {
            fail(name, QStringLiteral("a text"));
            return std::nullopt;
        }
        return value.toString();
    }

    std::optional<bool> boolean(const char *name) {
        const QJsonValue value = m_object.value(QLatin1String(name));
        if (!value.isBool()) {
            fail(name, QStringLiteral("true or false"));
            return std::nullopt;
        }
        return value.toBool();
    }

    // Outer nullopt: wrong; a null QDateTime: null (when allowed).
    std::optional<QDateTime> time(const char *name, bool may_be_null) {
        const QJsonValue value = m_object.value(QLatin1String(name));
        if (may_be_null && value.isNull()) {
            return QDateTime();
        }
        // A value that is not a string turns into an empty text here, which does not parse. A time
        // with an offset is accepted and brought to UTC at the end: 10:05:01+01:00 becomes
        // 09:05:01Z.
        const QDateTime parsed = QDateTime::fromString(value.toString(), Qt::ISODate);
        // Receipts keep whole seconds; a fraction (ISO 8601 also reads "09:05,5" as half a minute)
        // would be believed here and lost at the next save.
        if (!value.isString() || !parsed.isValid() || parsed.time().msec() != 0) {
            fail(name, may_be_null
                           ? QStringLiteral("a UTC time such as 2024-03-07T09:05:01Z or null")
                           : QStringLiteral("a UTC time such as 2024-03-07T09:05:01Z"));
            return std::nullopt;
        }
        return parsed.toUTC();
    }

    void fail(const char *name, const QString &expected) {
        // The first problem stays and later ones are passed over. parse_receipt() can thus read
        // field after field without stopping and still name the first wrong one.
        if (m_problem.isEmpty()) {
            m_problem = m_object.contains(QLatin1String(name))
                            ? QStringLiteral("\"%1\" is not %2").arg(QLatin1String(name), expected)
                            : QStringLiteral("\"%1\" is missing").arg(QLatin1String(name));
        }
    }

    void fail_with(const QString &problem) {
        if (m_problem.isEmpty()) {
            m_problem = problem;
        }
    }

private:
    static bool is_whole(const QJsonValue &value, qint64 lowest, qint64 highest) {
        const double number = value.toDouble();
        return value.isDouble() && std::floor(number) == number &&
               number >= static_cast<double>(lowest) && number <= static_cast<double>(highest);
    }

    // A reference, not a copy: the object must outlive the reader, which is why parse_receipt()
    // keeps it in a variable of its own.
    const QJsonObject &m_object;
    QString m_problem;
};

// Hashes are compared byte by byte with the output of toHex(), which is lower case. Upper-case
// digits would name the same hash and yet match no file, so they are refused when the receipt is
// read.
bool is_sha256_hex(const QByteArray &text) {
    if (text.size() != 64) {
        return false;
    }
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

// The receipt inside is a freshly made one without any of the fields read so far, so a caller
// cannot pick up half a receipt by mistake.
ReceiptReading malformed(const QString &reason) {
    ReceiptReading reading;
    reading.problem = ReceiptProblem::Malformed;
    reading.reason = reason;
    return reading;
}

} // namespace

QString outcome_key(ReceiptOutcome outcome) {
    for (const auto &[value, key] : kOutcomeKeys) {
        if (value == outcome) {
            return QLatin1String(key);
        }
    }
    return QString();
}

std::optional<ReceiptOutcome> outcome_from_key(const QString &key) {
    for (const auto &[value, name] : kOutcomeKeys) {
        if (key == QLatin1String(name)) {
            return value;
        }
    }
    return std::nullopt;
}

bool Receipt::complete() const {
    // Blocks 1 to 120 with 118 counted on the logger are complete; a file that starts at block 2
    // is not, however many blocks it holds. An unknown count makes it incomplete as well, while a
    // known count of 0 is met by 0 blocks saved.
    return first_block == 1 && blocks_on_logger && blocks_saved >= *blocks_on_logger;
}

qint64 Receipt::expected_size() const {
    // The sensor must be set. With no blocks saved the file is its header alone, which is a valid
    // size.
    return kDataFileHeaderLength + blocks_saved * static_cast<qint64>(sensor->block_length);
}

bool Receipt::operator==(const Receipt &other) const {
    // Sensors are compared by code, so both pointers must be set. A field added to Receipt has to
    // be added to this chain too, or receipts that differ only there would count as equal.
    return logger_id == other.logger_id && sensor->code == other.sensor->code &&
           first_block == other.first_block && blocks_saved == other.blocks_saved &&
           blocks_on_logger == other.blocks_on_logger && outcome == other.outcome &&
           failed_block == other.failed_block && sha256 == other.sha256 &&
           started_utc == other.started_utc && finished_utc == other.finished_utc &&
           tool_version == other.tool_version && continued_at == other.continued_at &&
           logger_erased_utc == other.logger_erased_utc &&
           recording_sha256 == other.recording_sha256 &&
           logger_erasing_utc == other.logger_erasing_utc &&
           logger_production_number == other.logger_production_number &&
           logger_production_date == other.logger_production_date;
}

// The result has the form that is_sha256_hex() accepts, 64 lower-case digits, so it can go into
// recording_sha256 and pass when the receipt is read again.
QByteArray recording_of(const QByteArray &block_1) {
    Sha256 hash;
    hash.add(block_1);
    return hash.result().toHex();
}

QDateTime receipt_time_now() {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Cut to whole seconds because the saved text holds no more. The time then equals the one
    // parse_receipt() gives back.
    return QDateTime::fromSecsSinceEpoch(now.toSecsSinceEpoch(), Qt::UTC);
}

QString receipt_path(const QString &data_path) {
    // The ending is added to the whole name and replaces nothing: a.bin gets a.bin.json. Data
    // files that differ only in their ending therefore keep separate receipts.
    return data_path + QStringLiteral(".json");
}

QByteArray receipt_json(const Receipt &receipt) {
    QJsonObject object;
    object.insert(QStringLiteral("logger_id"), static_cast<double>(receipt.logger_id));
    object.insert(QStringLiteral("sensor"), QLatin1String(receipt.sensor->key));
    // It follows from the sensor, but writing it lets parse_receipt() notice a receipt whose
    // blocks had another length than the sensor table gives.
    object.insert(QStringLiteral("block_length"),
                  static_cast<double>(receipt.sensor->block_length));
    object.insert(QStringLiteral("first_block"), static_cast<double>(receipt.first_block));
    object.insert(QStringLiteral("blocks_saved"), static_cast<double>(receipt.blocks_saved));
    // Null stands for a count that is not known, which is different from 0: complete() can be true
    // for a count of 0 but not for an unknown one.
    object.insert(QStringLiteral("blocks_on_logger"),
                  optional_number(receipt.blocks_on_logger
                                      ? std::optional<qint64>(*receipt.blocks_on_logger)
                                      : std::nullopt));
    object.insert(QStringLiteral("complete"), receipt.complete());
    object.insert(QStringLiteral("outcome"), outcome_key(receipt.outcome));
    object.insert(QStringLiteral("failed_block"), optional_number(receipt.failed_block));
    object.insert(QStringLiteral("sha256"), QString::fromLatin1(receipt.sha256));
    object.insert(QStringLiteral("started_utc"), utc_text(receipt.started_utc));
    object.insert(QStringLiteral("finished_utc"), receipt.finished_utc.isValid()
                                                      ? QJsonValue(utc_text(receipt.finished_utc))
                                                      : QJsonValue(QJsonValue::Null));
    object.insert(QStringLiteral("tool_version"), receipt.tool_version);
    QJsonArray continued;
    for (const qint64 block : receipt.continued_at) {
        continued.append(static_cast<double>(block));
    }
    object.insert(QStringLiteral("continued_at"), continued);
    object.insert(QStringLiteral("logger_erased_utc"),
                  receipt.logger_erased_utc.isValid()
                      ? QJsonValue(utc_text(receipt.logger_erased_utc))
                      : QJsonValue(QJsonValue::Null));
    object.insert(QStringLiteral("recording_sha256"),
                  receipt.recording_sha256.isEmpty()
                      ? QJsonValue(QJsonValue::Null)
                      : QJsonValue(QString::fromLatin1(receipt.recording_sha256)));
    // Written only when set, so that a reader of an older version sees the receipt it knows.
    if (receipt.logger_erasing_utc.isValid()) {
        object.insert(QStringLiteral("logger_erasing_utc"), utc_text(receipt.logger_erasing_utc));
    }
    // Asks whether a number is there, not what it is, so a production number of 0 is written as
    // well. The date below has no such state; an empty text means it is not set.
    if (receipt.logger_production_number) {
        object.insert(QStringLiteral("logger_production_number"),
                      static_cast<double>(*receipt.logger_production_number));
    }
    if (!receipt.logger_production_date.isEmpty()) {
        object.insert(QStringLiteral("logger_production_date"), receipt.logger_production_date);
    }
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

// Works in stages: the JSON itself, then each field's type and range, then what the fields mean
// together. Names it does not know are ignored, so a receipt with additional fields still loads.
// Any failure returns at once through malformed() with a reason fit to show to a user.
ReceiptReading parse_receipt(const QByteArray &json) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError) {
        return malformed(
            QStringLiteral("not JSON (%1 at byte %2)").arg(error.errorString()).arg(error.offset));
    }
    if (!document.isObject()) {
        return malformed(QStringLiteral("not a JSON object"));
    }
    const QJsonObject object = document.object();
    FieldReader fields(object);
    Receipt receipt;

    const auto logger_id = fields.integer("logger_id", 0, 0xFFFFFFFFll);
    const auto sensor_key = fields.text("sensor");
    const auto block_length = fields.integer("block_length", 1, 0xFFFFFFFFll);
    const auto first_block = fields.integer("first_block", 1, kLargestExactJsonInteger);
    const auto blocks_saved = fields.integer("blocks_saved", 0, kLargestExactJsonInteger);
    const auto blocks_on_logger = fields.nullable_integer("blocks_on_logger", 0, 0xFFFFFFFFll);
    const auto complete = fields.boolean("complete");
    const auto outcome_text = fields.text("outcome");
    const auto failed_block = fields.nullable_integer("failed_block", 1, kLargestExactJsonInteger);
    const auto sha256 = fields.text("sha256");
    const auto started = fields.time("started_utc", false);
    const auto finished = fields.time("finished_utc", true);
    const auto tool_version = fields.text("tool_version");
    // Absent in a receipt that was never marked; null when present and unmarked.
    const auto erased = object.contains(QStringLiteral("logger_erased_utc"))
                            ? fields.time("logger_erased_utc", true)
                            : std::optional<QDateTime>(QDateTime());
    const auto erasing = object.contains(QStringLiteral("logger_erasing_utc"))
                             ? fields.time("logger_erasing_utc", true)
                             : std::optional<QDateTime>(QDateTime());
    const auto production_number =
        object.contains(QStringLiteral("logger_production_number"))
            ? fields.nullable_integer("logger_production_number", 0, 0xFFFFFFFFll)
            : std::optional<std::optional<qint64>>(std::optional<qint64>());
    // Starts as an empty text, so an absent date and a null one both end as "not set". Only a
    // value that is there and not null has to be a text.
    std::optional<QString> production_date = QString();
    if (object.contains(QStringLiteral("logger_production_date")) &&
        !object.value(QStringLiteral("logger_production_date")).isNull()) {
        production_date = fields.text("logger_production_date");
    }
    // Everything below takes the values out of their optionals without asking again. That holds
    // because a reader method that returns nullopt has also called fail(), so no problem here
    // means that each field was read. A new field must be read above this line.
    if (!fields.problem().isEmpty()) {
        return malformed(fields.problem());
    }
    // This looks at the shape only, four, two and two digits with dashes between, and the date is
    // kept as text.
    if (!production_date->isEmpty() && !QRegularExpression(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"))
                                            .match(*production_date)
                                            .hasMatch()) {
        return malformed(QStringLiteral("\"logger_production_date\" is not a date such as "
                                        "2021-04-30 or null"));
    }

    receipt.sensor = sensor_by_key(*sensor_key);
    if (receipt.sensor == nullptr) {
        return malformed(QStringLiteral("\"sensor\" is not one of acc, mag, light, temp"));
    }
    // expected_size() multiplies by the table's block length. A receipt that counted in blocks of
    // another length would give a wrong size for a file that is whole, so the disagreement is
    // reported here as the receipt's own.
    if (*block_length != receipt.sensor->block_length) {
        return malformed(QStringLiteral("\"block_length\" is %1, but %2 blocks are %3 bytes")
                             .arg(*block_length)
                             .arg(*sensor_key)
                             .arg(receipt.sensor->block_length));
    }
    const std::optional<ReceiptOutcome> outcome = outcome_from_key(*outcome_text);
    if (!outcome) {
        return malformed(QStringLiteral("\"outcome\" \"%1\" is not an outcome this tool writes")
                             .arg(*outcome_text));
    }
    const QByteArray hash = sha256->toLatin1();
    if (!is_sha256_hex(hash)) {
        return malformed(QStringLiteral("\"sha256\" is not 64 lower-case hexadecimal digits"));
    }

    receipt.logger_id = static_cast<quint32>(*logger_id);
    receipt.first_block = *first_block;
    receipt.blocks_saved = *blocks_saved;
    // The outer optional is known to be filled by now, so this asks the inner one: a number or
    // null. The second star then takes the number, whose range was checked to fit 32 bits.
    if (*blocks_on_logger) {
        receipt.blocks_on_logger = static_cast<quint32>(**blocks_on_logger);
    }
    receipt.outcome = *outcome;
    receipt.failed_block = *failed_block;
    receipt.sha256 = hash;
    receipt.started_utc = *started;
    receipt.finished_utc = *finished;
    receipt.tool_version = *tool_version;
    receipt.logger_erased_utc = *erased;
    receipt.logger_erasing_utc = *erasing;
    if (*production_number) {
        receipt.logger_production_number = static_cast<quint32>(**production_number);
    }
    receipt.logger_production_date = *production_date;

    // Absent in a receipt written before recordings were told apart; null when block 1 was not had.
    const QJsonValue recording = object.value(QStringLiteral("recording_sha256"));
    // Undefined means the field is absent, and both that and null leave the hash empty. Anything
    // else must be a proper hash, even an empty text is refused.
    if (!recording.isUndefined() && !recording.isNull()) {
        const QByteArray recording_hash = recording.toString().toLatin1();
        if (!recording.isString() || !is_sha256_hex(recording_hash)) {
            return malformed(QStringLiteral(
                "\"recording_sha256\" is not 64 lower-case hexadecimal digits or null"));
        }
        receipt.recording_sha256 = recording_hash;
    }

    // An older receipt may not have the list yet; absent means never continued.
    if (object.contains(QStringLiteral("continued_at"))) {
        const QJsonValue continued = object.value(QStringLiteral("continued_at"));
        if (!continued.isArray()) {
            return malformed(QStringLiteral("\"continued_at\" is not a list of block numbers"));
        }
        for (const QJsonValue &block : continued.toArray()) {
            // The fallback of -1 lies outside the allowed range of 1 to 2^53. One bad entry
            // refuses the whole receipt; the order of the entries is not checked.
            const double value = block.toDouble(-1);
            if (!block.isDouble() || value < 1 || std::floor(value) != value ||
                value > static_cast<double>(kLargestExactJsonInteger)) {
                return malformed(QStringLiteral("\"continued_at\" is not a list of block numbers"));
            }
            receipt.continued_at.append(static_cast<qint64>(value));
        }
    }

    // "complete" is what a reader without this tool trusts; it must agree with the numbers.
    if (*complete != receipt.complete()) {
        return malformed(QStringLiteral("\"complete\" is %1, but the blocks saved say otherwise")
                             .arg(*complete ? QStringLiteral("true") : QStringLiteral("false")));
    }

    ReceiptReading reading;
    reading.receipt = receipt;
    return reading;
}

// Returns an empty text on success and otherwise the reason. QSaveFile writes to a temporary file
// and puts it in place only in commit(), so a return before that leaves the earlier receipt as it
// was.
QString save_receipt(const QString &data_path, const Receipt &receipt) {
    QSaveFile file(receipt_path(data_path));
    // Unbuffered, so a short write shows in write()'s count: through Qt's buffer a disk that fills
    // up part way is not reported, and commit() would put the torn receipt in place of the old.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        return file.errorString();
    }
    const QByteArray json = receipt_json(receipt);
    if (file.write(json) != json.size()) {
        // The reason is taken before cancelWriting(), whose own file operations may change errno.
        const QString reason = disk_write_reason(errno, file.errorString());
        file.cancelWriting();
        return reason;
    }
    if (!file.commit()) {
        return file.errorString();
    }
    return QString();
}

ReceiptReading load_receipt(const QString &data_path) {
    QFile file(receipt_path(data_path));
    ReceiptReading reading;
    // Kept apart from a receipt that is there but cannot be opened: verify_data_file() reports the
    // one as no receipt and the other as a bad one.
    if (!file.exists()) {
        reading.problem = ReceiptProblem::Missing;
        return reading;
    }
    // A receipt is a few hundred bytes; anything far larger is not one and is not read into memory.
    constexpr qint64 kLargestReceipt = 1 << 20;
    if (!file.open(QIODevice::ReadOnly)) {
        reading.problem = ReceiptProblem::Unreadable;
        reading.reason = file.errorString();
        return reading;
    }
    if (file.size() > kLargestReceipt) {
        return malformed(
            QStringLiteral("%1 bytes long, far too large for a receipt").arg(file.size()));
    }
    // An empty file is not let through as an empty receipt; it fails there as not JSON.
    return parse_receipt(file.readAll());
}

std::optional<QByteArray> file_sha256(const QString &path, const std::atomic_bool *stop) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    Sha256 hash;
    // Reaching the end is asked for separately, so that a hash over only part of the file is not
    // returned as the file's.
    if (!hash.add(file, stop) || !file.atEnd()) {
        return std::nullopt;
    }
    return hash.result().toHex();
}

std::optional<QByteArray> file_sha256(const QString &path, qint64 length,
                                      const std::atomic_bool *stop) {
    QFile file(path);
    // A file shorter than the length asked for has no such beginning to hash. A length of 0 is
    // allowed and gives the hash of no bytes.
    if (length < 0 || !file.open(QIODevice::ReadOnly) || file.size() < length) {
        return std::nullopt;
    }
    constexpr qint64 kPiece = 1 << 20;
    Sha256 hash;
    QByteArray piece;
    // For 2.5 MiB the pieces are 1, 1 and 0.5 MiB. What is left goes down by the bytes that came,
    // not by those asked for, so a short read only costs another turn, and bytes after the length
    // are never hashed.
    for (qint64 left = length; left > 0;) {
        if (stop && stop->load()) {
            return std::nullopt;
        }
        piece = file.read(std::min(left, kPiece));
        // The read failed or the file shrank after its size was asked. Without this return nothing
        // would be taken off what is left and the loop would not end.
        if (piece.isEmpty()) {
            return std::nullopt;
        }
        hash.add(piece);
        left -= piece.size();
    }
    return hash.result().toHex();
}

// Returns early where the next check would have nothing to stand on: no usable receipt, no file to
// open, a wrong size. Header mismatches do not end it, so a wrong logger id, sensor and size can
// be reported together. An empty list of mismatches means that the file agrees with its receipt.
Verification verify_data_file(const QString &data_path, const std::atomic_bool *stop,
                              UnvouchedTail tail) {
    Verification verification;
    verification.data_path = data_path;
    const ReceiptReading reading = load_receipt(data_path);
    switch (reading.problem) {
    case ReceiptProblem::None:
        break;
    case ReceiptProblem::Missing:
        verification.mismatches.append(
            {Mismatch::Kind::NoReceipt, receipt_path(data_path), QStringLiteral("no such file")});
        return verification;
    case ReceiptProblem::Unreadable:
    case ReceiptProblem::Malformed:
        verification.mismatches.append(
            {Mismatch::Kind::BadReceipt, QStringLiteral("a receipt"), reading.reason});
        return verification;
    }
    const Receipt &receipt = reading.receipt;
    verification.receipt = receipt;

    QFile file(data_path);
    if (!file.open(QIODevice::ReadOnly)) {
        verification.mismatches.append(
            {Mismatch::Kind::NoDataFile, QDir::toNativeSeparators(data_path),
             file.exists() ? file.errorString() : QStringLiteral("no such file")});
        return verification;
    }
    const std::optional<DataFileHeader> header =
        parse_data_file_header(file.read(kDataFileHeaderLength));
    if (!header) {
        verification.mismatches.append({Mismatch::Kind::NotADataFile,
                                        QStringLiteral("TALMUR MOTION "),
                                        QStringLiteral("another header")});
    } else {
        if (header->logger_id != receipt.logger_id) {
            verification.mismatches.append({Mismatch::Kind::LoggerId,
                                            QString::number(receipt.logger_id),
                                            QString::number(header->logger_id)});
        }
        if (header->sensor_bit != receipt.sensor->sensor_bit) {
            // The header may carry a bit that belongs to no known sensor. It is then shown as a
            // hexadecimal number of at least two digits, 8 as 0x08, instead of a name.
            const SensorMemory *found = sensor_by_bit(header->sensor_bit);
            verification.mismatches.append(
                {Mismatch::Kind::Sensor, QLatin1String(receipt.sensor->key),
                 found != nullptr
                     ? QLatin1String(found->key)
                     : QStringLiteral("0x%1").arg(header->sensor_bit, 2, 16, QLatin1Char('0'))});
        }
    }
    // While a download runs, the file may already hold more than its last saved receipt counts.
    // Only a longer file is excused, and only when the caller allows it and the outcome is still
    // Running; a shorter one lacks bytes that the receipt vouches for and stays a mismatch.
    const bool tail_allowed = tail == UnvouchedTail::AllowedWhileRunning &&
                              receipt.outcome == ReceiptOutcome::Running &&
                              file.size() > receipt.expected_size();
    if (file.size() != receipt.expected_size() && !tail_allowed) {
        verification.mismatches.append({Mismatch::Kind::Size,
                                        QString::number(receipt.expected_size()),
                                        QString::number(file.size())});
        return verification;
    }
    // With 10000 bytes vouched for and 12000 in the file this is 2000. It is 0 when the sizes
    // agree, and it cannot be negative because a shorter file has returned above.
    verification.unvouched_bytes = file.size() - receipt.expected_size();
    file.close();
    // With a tail, only the part the receipt counts can match its hash, so the hash stops at that
    // length. Without one, the file is read to its end.
    const std::optional<QByteArray> hash =
        tail_allowed ? file_sha256(data_path, receipt.expected_size(), stop)
                     : file_sha256(data_path, stop);
    // No hash counts as a mismatch too, so a file that could not be read through does not pass. A
    // stop that cuts the hash short also ends here, so a caller that passes one should look at it
    // before it believes this mismatch.
    if (!hash || *hash != receipt.sha256) {
        verification.mismatches.append(
            {Mismatch::Kind::Sha256, QString::fromLatin1(receipt.sha256),
             hash ? QString::fromLatin1(*hash) : QStringLiteral("unreadable")});
    }
    return verification;
}

QString describe(const Mismatch &mismatch) {
    switch (mismatch.kind) {
    case Mismatch::Kind::NoReceipt:
        // What the two texts of a mismatch hold depends on its kind. Here the expected one is the
        // receipt's path, while for a bad receipt or a data file that does not open the reason is
        // in the found one.
        return QStringLiteral("no receipt: %1 is missing")
            .arg(QDir::toNativeSeparators(mismatch.expected));
    case Mismatch::Kind::BadReceipt:
        return QStringLiteral("the receipt cannot be used: %1").arg(mismatch.found);
    case Mismatch::Kind::NoDataFile:
        return QStringLiteral("the data file cannot be opened: %1").arg(mismatch.found);
    case Mismatch::Kind::Size:
        return QStringLiteral("size: the receipt says %1 bytes, the file has %2")
            .arg(mismatch.expected, mismatch.found);
    case Mismatch::Kind::Sha256:
        return QStringLiteral("SHA-256: the receipt says %1, the file has %2")
            .arg(mismatch.expected, mismatch.found);
    case Mismatch::Kind::NotADataFile:
        return QStringLiteral("header: the file does not begin with \"%1\"").arg(mismatch.expected);
    case Mismatch::Kind::LoggerId:
        return QStringLiteral("logger id: the receipt says %1, the header says %2")
            .arg(mismatch.expected, mismatch.found);
    case Mismatch::Kind::Sensor:
        return QStringLiteral("sensor: the receipt says %1, the header says %2")
            .arg(mismatch.expected, mismatch.found);
    }
    // Reached only by a kind that has no case above; a new kind needs its own words there or the
    // user sees an empty line.
    return QString();
}
