// The worker behind the erase check and the download plan: the answer reaches the thread that
// asked, a given-up worker answers nothing, and its owner's end waits for it.
#include "session/worker_result.h"

#include <QObject>
#include <QTest>
#include <QThread>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

Q_DECLARE_METATYPE(std::optional<int>)

namespace {

// What the worker and the owner's thread saw, kept outside both so it outlives the owner.
struct Seen {
    std::atomic_bool working{false};
    std::atomic_bool saw_stop{false};
    std::atomic_bool ended{false};
    std::atomic_bool release{false};
    std::atomic<QThread *> work_thread{nullptr};
    bool finished = false;
    QThread *finished_thread = nullptr;
    std::optional<int> answer;
};

// Owns the worker as the jobs do.
class Owner final : public QObject {
public:
    WorkerResult<int> worker;
};

// Works until released or given up, then answers `value` (nullopt: no answer).
void start_work(Owner &owner, const std::shared_ptr<Seen> &seen, std::optional<int> value) {
    owner.worker.start(
        &owner, QStringLiteral("test worker"),
        [seen, value](const std::atomic_bool &stop) {
            seen->work_thread = QThread::currentThread();
            seen->working = true;
            while (!seen->release && !stop) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            seen->saw_stop = stop.load();
            seen->ended = true;
            return value;
        },
        [seen](std::optional<int> answer) {
            seen->finished = true;
            seen->finished_thread = QThread::currentThread();
            seen->answer = answer;
        });
}

} // namespace

class TestWorkerResult : public QObject {
    Q_OBJECT

private slots:
    void answer_reaches_the_owner_thread_data();
    void answer_reaches_the_owner_thread();
    void owner_end_gives_up_and_waits();
};

void TestWorkerResult::answer_reaches_the_owner_thread_data() {
    QTest::addColumn<bool>("give_up");
    QTest::addColumn<std::optional<int>>("value");
    QTest::addColumn<std::optional<int>>("answer");

    QTest::newRow("answered") << false << std::optional<int>(42) << std::optional<int>(42);
    QTest::newRow("no answer") << false << std::optional<int>() << std::optional<int>();
    // What a given-up worker hands back is worthless, whatever it is.
    QTest::newRow("given up") << true << std::optional<int>(42) << std::optional<int>();
}

void TestWorkerResult::answer_reaches_the_owner_thread() {
    QFETCH(bool, give_up);
    QFETCH(std::optional<int>, value);
    QFETCH(std::optional<int>, answer);

    const auto seen = std::make_shared<Seen>();
    Owner owner;
    QVERIFY(!owner.worker.started());
    start_work(owner, seen, value);
    QVERIFY(owner.worker.started());
    QTRY_VERIFY(seen->working);
    if (give_up) {
        owner.worker.give_up();
    } else {
        seen->release = true;
    }
    QTRY_VERIFY(seen->finished);
    QCOMPARE(seen->saw_stop.load(), give_up);
    QVERIFY(seen->work_thread != QThread::currentThread());
    QCOMPARE(seen->finished_thread, QThread::currentThread());
    QCOMPARE(seen->answer, answer);
}

void TestWorkerResult::owner_end_gives_up_and_waits() {
    const auto seen = std::make_shared<Seen>();
    auto owner = std::make_unique<Owner>();
    start_work(*owner, seen, 42);
    QTRY_VERIFY(seen->working);
    owner.reset();
    // The worker saw the flag and was done before the owner was; no answer came to the dead owner.
    QVERIFY(seen->ended);
    QVERIFY(seen->saw_stop);
    QCoreApplication::processEvents();
    QVERIFY(!seen->finished);
}

QTEST_GUILESS_MAIN(TestWorkerResult)
#include "tst_worker_result.moc"
