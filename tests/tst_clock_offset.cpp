// The logger clock's offset from this computer's, as the status bar and the terminal word it.
#include "logger/clock_offset.h"

#include <QTest>

#include <optional>

// Pins down three pure functions: the offset in seconds from a logger time and a Unix time, its
// status bar wording with the far-off verdict, and the sentence shown after the clock is set.
// QTest runs a slot once per row of the table its `_data` twin fills. A negative offset means the
// logger is behind. The metatype declaration lets an optional offset serve as a table column.
Q_DECLARE_METATYPE(std::optional<qint64>)

class tst_clock_offset : public QObject {
    Q_OBJECT

private slots:
    void offset_from_a_read_data();
    void offset_from_a_read();
    void offset_text_data();
    void offset_text();
    void correction_text_data();
    void correction_text();
};

void tst_clock_offset::offset_from_a_read_data() {
    // Columns are typed: a streamed value must have exactly the column's type, hence the `u`
    // suffix and `Q_INT64_C`.
    QTest::addColumn<quint32>("logger_time");
    QTest::addColumn<qint64>("computer_unix");
    QTest::addColumn<qint64>("offset");

    // 2024-03-05 07:08:09 UTC is Unix 1709622489, logger time 762937689.
    QTest::newRow("same second") << 762937689u << Q_INT64_C(1709622489) << Q_INT64_C(0);
    // 762937677 + 946684800 (Unix time of 2000) is 1709622477, 12 less than the computer's time.
    QTest::newRow("logger 12 s behind") << 762937677u << Q_INT64_C(1709622489) << Q_INT64_C(-12);
    QTest::newRow("logger 90 s ahead") << 762937779u << Q_INT64_C(1709622489) << Q_INT64_C(90);
    // A logger never set counts from 2000; the offset must not wrap in 32 bits.
    QTest::newRow("never set") << 0u << Q_INT64_C(1709622489) << Q_INT64_C(-762937689);
    // 4294967295 + 946684800 - 1709622489 = 3532029606, which is above 2147483647, so a signed
    // 32-bit result could not hold it.
    QTest::newRow("largest logger time")
        << 0xFFFFFFFFu << Q_INT64_C(1709622489) << Q_INT64_C(3532029606);
}

void tst_clock_offset::offset_from_a_read() {
    QFETCH(quint32, logger_time);
    QFETCH(qint64, computer_unix);
    QFETCH(qint64, offset);
    QCOMPARE(clock_offset_seconds(logger_time, computer_unix), offset);
}

void tst_clock_offset::offset_text_data() {
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("far_off");

    QTest::newRow("in step") << Q_INT64_C(0) << "Logger clock: in step with this computer" << false;
    QTest::newRow("1 s behind is in step")
        << Q_INT64_C(-1) << "Logger clock: in step with this computer" << false;
    QTest::newRow("1 s ahead is in step")
        << Q_INT64_C(1) << "Logger clock: in step with this computer" << false;
    QTest::newRow("2 s ahead") << Q_INT64_C(2) << "Logger clock: 2 s ahead of this computer"
                               << false;
    QTest::newRow("12 s behind") << Q_INT64_C(-12) << "Logger clock: 12 s behind this computer"
                                 << false;
    // Far off starts beyond 60 s in both directions, while the wording still counts plain seconds
    // at 60 and 61.
    QTest::newRow("60 s behind is not yet far off")
        << Q_INT64_C(-60) << "Logger clock: 60 s behind this computer" << false;
    QTest::newRow("61 s behind is far off")
        << Q_INT64_C(-61) << "Logger clock: 61 s behind this computer" << true;
    QTest::newRow("61 s ahead is far off")
        << Q_INT64_C(61) << "Logger clock: 61 s ahead of this computer" << true;
    // 725 s is 12 * 60 + 5.
    QTest::newRow("minutes and seconds")
        << Q_INT64_C(-725) << "Logger clock: 12 min 5 s behind this computer" << true;
    QTest::newRow("whole minutes")
        << Q_INT64_C(600) << "Logger clock: 10 min ahead of this computer" << true;
    // From an hour up the seconds are dropped, not rounded: the extra 59 s do not make it 26 min.
    QTest::newRow("hours and minutes") << Q_INT64_C(3 * 3600 + 25 * 60 + 59)
                                       << "Logger clock: 3 h 25 min ahead of this computer" << true;
    // 762937689 s is 8830 days and 25689 s, so 7 whole hours; the remaining 489 s are dropped.
    QTest::newRow("days and hours, a logger never set")
        << Q_INT64_C(-762937689) << "Logger clock: 8830 d 7 h behind this computer" << true;
}

void tst_clock_offset::offset_text() {
    QFETCH(qint64, offset);
    QFETCH(QString, text);
    QFETCH(bool, far_off);
    QCOMPARE(clock_offset_text(offset), text);
    QCOMPARE(clock_far_off(offset), far_off);
}

void tst_clock_offset::correction_text_data() {
    QTest::addColumn<std::optional<qint64>>("offset");
    QTest::addColumn<QString>("text");

    // An empty optional means the earlier offset is unknown, so the sentence claims nothing about
    // it; an offset of 0 would read as in step.
    QTest::newRow("no clock in the last read")
        << std::optional<qint64>() << "Logger clock set to this computer's time.";
    // The 1 s tolerance of the status text holds here too.
    QTest::newRow("in step") << std::optional<qint64>(-1)
                             << "Logger clock set to this computer's time; it was in step "
                                "already.";
    QTest::newRow("behind") << std::optional<qint64>(-12)
                            << "Logger clock set to this computer's time; it was 12 s behind.";
    QTest::newRow("ahead") << std::optional<qint64>(3 * 86400 + 7200)
                           << "Logger clock set to this computer's time; it was 3 d 2 h ahead.";
}

void tst_clock_offset::correction_text() {
    QFETCH(std::optional<qint64>, offset);
    QFETCH(QString, text);
    QCOMPARE(clock_correction_text(offset), text);
}

QTEST_APPLESS_MAIN(tst_clock_offset)
#include "tst_clock_offset.moc"
