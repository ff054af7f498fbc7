#include "download/stop_signals.h"
#include "download/stop_signals_platform.h"

#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <csignal>
#include <memory>
#include <thread>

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
    void console_events_arrive_in_the_event_loop_data();
    void console_events_arrive_in_the_event_loop();
    void console_events_without_a_receiver_are_left_to_the_system_data();
    void console_events_without_a_receiver_are_left_to_the_system();
};

void TestStopSignals::termination_signals_arrive_in_the_event_loop_data() {
    QTest::addColumn<int>("signal_number");
    QTest::newRow("SIGTERM (logout, kill)") << int(SIGTERM);
    QTest::newRow("SIGINT (Ctrl+C)") << int(SIGINT);
}

void TestStopSignals::termination_signals_arrive_in_the_event_loop() {
#ifdef Q_OS_WIN
    QSKIP("Windows asks a console program to stop with a console event, not a C signal: the "
          "console tests below cover it");
#endif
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
#ifdef Q_OS_WIN
    QSKIP("Windows asks a console program to stop with a console event, not a C signal: the "
          "console tests below cover it");
#endif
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

// A Windows console calls its handler on a thread of its own; the handler's work is the same code
// on every system, so it is played here from a thread as that system would.
void TestStopSignals::console_events_arrive_in_the_event_loop_data() {
    QTest::addColumn<unsigned long>("event");
    QTest::addColumn<int>("signal_number");
    QTest::addColumn<bool>("waits_for_the_stop"); // the system ends the process when it returns

    QTest::newRow("Ctrl+C") << static_cast<unsigned long>(kConsoleCtrlC) << int(SIGINT) << false;
    QTest::newRow("Ctrl+Break") << static_cast<unsigned long>(kConsoleCtrlBreak) << int(SIGTERM)
                                << false;
    QTest::newRow("console closed")
        << static_cast<unsigned long>(kConsoleClose) << int(SIGTERM) << true;
    QTest::newRow("logoff") << static_cast<unsigned long>(kConsoleLogoff) << int(SIGTERM) << true;
    QTest::newRow("shutdown") << static_cast<unsigned long>(kConsoleShutdown) << int(SIGTERM)
                              << true;
}

void TestStopSignals::console_events_arrive_in_the_event_loop() {
    QFETCH(unsigned long, event);
    QFETCH(int, signal_number);
    QFETCH(bool, waits_for_the_stop);

    auto stop = std::make_unique<StopSignals>();
    QVERIFY(stop->is_active());
    QSignalSpy spy(stop.get(), &StopSignals::stop_requested);
    std::atomic_bool returned{false};
    bool taken = false;
    std::thread console([&] {
        taken = console_event_arrived(event);
        returned = true;
    });
    QTRY_COMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), signal_number);
    if (waits_for_the_stop) {
        // Still held, although the request was delivered: returning now would end the process
        // before the download has stopped.
        QVERIFY(!returned);
        stop.reset();
    }
    console.join();
    QVERIFY(taken);
}

void TestStopSignals::console_events_without_a_receiver_are_left_to_the_system_data() {
    QTest::addColumn<unsigned long>("event");
    QTest::addColumn<bool>("with_receiver");

    QTest::newRow("Ctrl+C, nobody listening") << static_cast<unsigned long>(kConsoleCtrlC) << false;
    QTest::newRow("console closed, nobody listening")
        << static_cast<unsigned long>(kConsoleClose) << false;
    QTest::newRow("an event that is no stop request") << 3ul << true;
    QTest::newRow("another one") << 4ul << true;
}

void TestStopSignals::console_events_without_a_receiver_are_left_to_the_system() {
    QFETCH(unsigned long, event);
    QFETCH(bool, with_receiver);

    if (!with_receiver) {
        QVERIFY(!console_event_arrived(event));
        return;
    }
    StopSignals stop;
    QVERIFY(stop.is_active());
    QSignalSpy spy(&stop, &StopSignals::stop_requested);
    QVERIFY(!console_event_arrived(event));
    // A request is posted before the handler returns, so by now it would be waiting here.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(spy.count(), 0);
}

QTEST_GUILESS_MAIN(TestStopSignals)
#include "tst_stop_signals.moc"
