// The logger clock's offset in the window's status bar after every configuration read, and what a
// set time says it corrected, against the simulated logger.
#include "logger/records.h"
#include "support/gui_fixture.h"

#include <QDateTime>
#include <QLabel>
#include <QRegularExpression>
#include <QTest>

namespace {

// A logger whose clock is `offset` seconds off this computer's now.
SimState logger_off_by(qint64 offset) {
    SimState state;
    state.clock =
        static_cast<quint32>(QDateTime::currentSecsSinceEpoch() - kLoggerEpochUnix + offset);
    return state;
}

bool shown_in_red(const QLabel *label) {
    return label->palette().color(QPalette::WindowText) == QColor(Qt::red);
}

} // namespace

class tst_clock_status : public QObject {
    Q_OBJECT

private slots:
    void offset_after_connect_data();
    void offset_after_connect();
    void set_time_reports_what_it_corrected();
    void disconnect_forgets_the_offset();
};

void tst_clock_status::offset_after_connect_data() {
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("red");

    // A second may tick between the simulator's clock and the read, so the seconds may be one off.
    QTest::newRow("in step") << Q_INT64_C(0) << "^Logger clock: in step with this computer$"
                             << false;
    QTest::newRow("12 s behind") << Q_INT64_C(-12)
                                 << "^Logger clock: 1[123] s behind this computer$" << false;
    QTest::newRow("45 s ahead") << Q_INT64_C(45)
                                << "^Logger clock: 4[456] s ahead of this computer$" << false;
    QTest::newRow("3 days behind, in red")
        << Q_INT64_C(-3 * 86400 - 1800) << "^Logger clock: 3 d behind this computer$" << true;
    QTest::newRow("2 h 30 min ahead, in red")
        << Q_INT64_C(2 * 3600 + 1830) << "^Logger clock: 2 h 30 min ahead of this computer$"
        << true;
}

void tst_clock_status::offset_after_connect() {
    QFETCH(qint64, offset);
    QFETCH(QString, pattern);
    QFETCH(bool, red);

    GuiFixture f(logger_off_by(offset));
    QVERIFY2(f.ok(), qPrintable(f.error()));
    // Nothing is known about the clock before a read.
    QVERIFY(f.widget<QLabel>(QStringLiteral("clock_offset")) != nullptr);
    QCOMPARE(f.text(QStringLiteral("clock_offset")), QString());
    QVERIFY(f.connect_sim());

    const QLabel *label = f.widget<QLabel>(QStringLiteral("clock_offset"));
    QVERIFY(label != nullptr);
    QVERIFY2(QRegularExpression(pattern).match(label->text()).hasMatch(),
             qPrintable(label->text()));
    QCOMPARE(shown_in_red(label), red);
}

void tst_clock_status::set_time_reports_what_it_corrected() {
    GuiFixture f(logger_off_by(-3 * 86400 - 1800));
    QVERIFY2(f.ok(), qPrintable(f.error()));
    QVERIFY(f.connect_sim());
    QVERIFY(f.click(QStringLiteral("gen_files"))); // no information file: only the clock matters
    QVERIFY(f.click(QStringLiteral("button_set_time_gen_info")));
    QTRY_VERIFY(f.commands_free());

    QTRY_VERIFY2(f.text(QStringLiteral("log_terminal"))
                     .contains(QStringLiteral("Logger clock set to this computer's time; it was "
                                              "3 d behind.\n")),
                 qPrintable(f.text(QStringLiteral("log_terminal"))));
    const QLabel *label = f.widget<QLabel>(QStringLiteral("clock_offset"));
    QCOMPARE(label->text(), QStringLiteral("Logger clock: in step with this computer"));
    QVERIFY(!shown_in_red(label));
}

void tst_clock_status::disconnect_forgets_the_offset() {
    GuiFixture f(logger_off_by(-600));
    QVERIFY2(f.ok(), qPrintable(f.error()));
    QVERIFY(f.connect_sim());
    QVERIFY(!f.text(QStringLiteral("clock_offset")).isEmpty());
    QVERIFY(f.click(QStringLiteral("Connect_Disconnect")));
    QTRY_VERIFY(!f.connected());
    QTRY_COMPARE(f.text(QStringLiteral("clock_offset")), QString());
}

QTEST_MAIN(tst_clock_status)
#include "tst_clock_status.moc"
