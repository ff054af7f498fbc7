// What the logger session leaves in the fleet history, for any front end that hands it one: each
// workflow's event in order, a set time on the second, the drift answer after a read, and a
// download's file and hash.
#include "history/history_recorder.h"
#include "session/logger_session.h"
#include "tools/sim/logger_simulator.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

class TestSessionHistory : public QObject {
    Q_OBJECT

private slots:
    void workflows_leave_their_events();
};

void TestSessionHistory::workflows_leave_their_events() {
    QTemporaryDir dir;
    LoggerSimulator sim;
    QVERIFY(sim.start());
    HistoryRecorder history(dir.filePath(QStringLiteral("history.sqlite")));
    QSignalSpy drift(&history, &HistoryRecorder::drift_known);
    LoggerSession session;
    session.set_history(&history);
    QVERIFY(session.open(sim.device_path()).ok());

    QVERIFY(session.read_configuration().ok());
    QVERIFY(session.set_logger_state(true).ok());
    const qint64 second = next_whole_second(QDateTime::currentMSecsSinceEpoch());
    QVERIFY(session.set_time_at(second).ok());
    QVERIFY(session.erase(kLight.sensor_bit).ok());
    const std::optional<DownloadRequest> request =
        session.download_request(kAccelerometer, 1, dir.path());
    QVERIFY(request);
    QSignalSpy events(&session, &LoggerSession::download_event);
    QCOMPARE(session.start_download(*request), SessionStatus::Ok);
    QTRY_VERIFY(!events.isEmpty() &&
                events.last().at(0).value<DownloadEvent>().kind == DownloadEvent::Kind::Finished);
    const QString path = events.last().at(0).value<DownloadEvent>().result.path;

    QVector<HistoryEvent> recorded;
    QVERIFY(history.run_blocking([&](HistoryStore &store) { store.events(298, recorded); }));
    QStringList kinds;
    for (const HistoryEvent &event : recorded) {
        kinds << history_kind_name(event.kind) + QLatin1Char(':') + event.outcome;
    }
    QCOMPARE(kinds,
             (QStringList{"config_read:ok", "activate:ok", "config_read:ok", "set_time:ok",
                          "config_read:ok", "erase:ok", "config_read:ok", "download:complete"}));
    const auto *set = std::get_if<ClockSetFacts>(&recorded.at(3).facts);
    QVERIFY(set);
    QCOMPARE(set->sent_utc, second);
    QVERIFY(set->replaced_offset_ms.has_value());
    QCOMPARE(qint64(sim.last_clock_set()->logger_time) + kLoggerEpochUnix, second);
    const auto *erase = std::get_if<EraseFacts>(&recorded.at(5).facts);
    QVERIFY(erase && erase->mask == kLight.sensor_bit);
    const auto *download = std::get_if<DownloadFacts>(&recorded.at(7).facts);
    QVERIFY(download);
    QCOMPARE(download->path, path);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(download->sha256,
             QString::fromLatin1(
                 QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex()));

    // Each read was answered with a drift; after the set it is known to start from that second.
    QTRY_COMPARE(drift.size(), 4);
    const auto last = drift.last().at(1).value<std::optional<ClockDrift>>();
    QVERIFY(last);
    QCOMPARE(last->set_utc, second);
    QVERIFY(!last->ppm); // far too soon for a rate
}

QTEST_GUILESS_MAIN(TestSessionHistory)
#include "tst_session_history.moc"
