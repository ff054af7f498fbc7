#include "download/stop_signals.h"

#include <QSignalSpy>
#include <QTest>

#include <csignal>

namespace {

volatile std::sig_atomic_t g_earlier_handler_calls = 0;

void earlier_handler(int) {
    g_earlier_handler_calls = g_earlier_handler_calls + 1;
}

} // namespace

class TestStopSignals : public QObject {
    Q_OBJECT

private slots:
    void termination_signals_arrive_in_the_event_loop_data();
    void termination_signals_arrive_in_the_event_loop();
    void earlier_handlers_come_back_afterwards();
};

void TestStopSignals::termination_signals_arrive_in_the_event_loop_data() {
    QTest::addColumn<int>("signal_number");
    QTest::newRow("SIGTERM (logout, kill)") << int(SIGTERM);
    QTest::newRow("SIGINT (Ctrl+C)") << int(SIGINT);
}

void TestStopSignals::termination_signals_arrive_in_the_event_loop() {
    QFETCH(int, signal_number);
    StopSignals stop;
    QVERIFY(stop.is_active());
    QSignalSpy spy(&stop, &StopSignals::stop_requested);

    // Without the handler this would end the test process.
    QCOMPARE(std::raise(signal_number), 0);
    QTRY_COMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), signal_number);

    // Only one owner of the handlers at a time.
    StopSignals second;
    QVERIFY(!second.is_active());
}

void TestStopSignals::earlier_handlers_come_back_afterwards() {
    const auto saved = std::signal(SIGTERM, earlier_handler);
    {
        StopSignals stop;
        QVERIFY(stop.is_active());
        QSignalSpy spy(&stop, &StopSignals::stop_requested);
        QCOMPARE(std::raise(SIGTERM), 0);
        QTRY_COMPARE(spy.count(), 1);
        QCOMPARE(int(g_earlier_handler_calls), 0);
    }
    QCOMPARE(std::raise(SIGTERM), 0);
    QCOMPARE(int(g_earlier_handler_calls), 1);
    std::signal(SIGTERM, saved);

    // And the next owner can install them again.
    StopSignals again;
    QVERIFY(again.is_active());
}

QTEST_GUILESS_MAIN(TestStopSignals)
#include "tst_stop_signals.moc"
