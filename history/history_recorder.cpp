#include "history/history_recorder.h"

#include "download/receipt.h"
#include "history/history_spool.h"
#include "link/thread_handoff.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <deque>
#include <memory>
#include <mutex>

namespace {

// The first retry after a lost connection or a lost race, doubled each time up to the last.
constexpr int kFirstRetryMs = 100;
constexpr int kLongestRetryMs = 5000;
// Events wait in memory this long, or up to this many, before they go to the local file: a
// restarting server is back within seconds, while a program ended meanwhile would lose them.
constexpr qint64 kKeepInMemoryMs = 2000;
constexpr size_t kKeepInMemoryEvents = 1000;
// Sending what other programs left waiting stops after this many rounds, so that a program
// appending as fast as this one sends cannot hold it.
constexpr int kSpoolRounds = 3;

// "History: /home/lab/.../history.sqlite.unsent line 3: not JSON (...) (and 2 more lines); set
// aside in /home/lab/.../history.sqlite.unsent.damaged, every event of it is sent."
QString spool_damage_text(const QStringList &damaged, const HistorySpool &spool) {
    QString text = QStringLiteral("History: ") + damaged.first();
    if (damaged.size() > 1) {
        text += QStringLiteral(" (and %1 more lines)").arg(damaged.size() - 1);
    }
    return text + QStringLiteral("; set aside in %1, every event of it is sent.")
                      .arg(QDir::toNativeSeparators(spool.damaged_path()));
}

} // namespace

// Lives on the history thread and owns the store (and so the SQL connection) there, the events
// not yet written and the timer that tries again.
class HistoryWorker final : public QObject {
public:
    HistoryWorker(HistoryRecorder *recorder, const QString &path, const QString &spool_path)
        : m_recorder(recorder), m_path(path), m_spool_path(spool_path), m_retry(new QTimer(this)) {
        m_retry->setSingleShot(true);
        connect(m_retry, &QTimer::timeout, this, [this] { retry(); });
    }

    void start();
    void add(HistoryEvent event);
    void shutdown();

    // The store when it is open; nullptr while history is off or the server is out of reach.
    HistoryStore *store() { return m_store && !m_off ? m_store.get() : nullptr; }
    std::optional<HistoryFailure> failure() const { return m_failure; }
    // The first time the server could not be reached, if it happened.
    std::optional<HistoryFailure> unreachable() const { return m_unreachable; }
    bool is_off() const { return m_off; }

private:
    void flush();
    bool send_spool();
    void trouble(const HistoryFailure &failure);
    void retry();
    void keep_in_spool_if_due();
    void keep_in_spool();
    void turn_off(const HistoryFailure &why);

    HistoryRecorder *m_recorder;
    QString m_path;
    QString m_spool_path;
    QTimer *m_retry;
    std::optional<HistoryLocation> m_location;
    QString m_station;
    std::unique_ptr<HistoryStore> m_store;
    std::unique_ptr<HistorySpool> m_spool;
    // Not yet written, oldest first; behind what waits in the spool when m_spooling.
    std::deque<HistoryEvent> m_pending;
    bool m_spooling = false;
    bool m_off = false;
    std::optional<HistoryFailure> m_failure;
    std::optional<HistoryFailure> m_unreachable;
    int m_retry_ms = 0;
    QElapsedTimer m_trouble_since;
};

void HistoryWorker::start() {
    const ParsedLocation parsed = parse_history_location(m_path);
    if (!parsed.location) {
        turn_off({HistoryFailure::Problem::Failed, parsed.shown, parsed.problem});
        return;
    }
    m_location = parsed.location;
    m_station = history_station_name();
    m_spool = std::make_unique<HistorySpool>(
        m_spool_path.isEmpty() ? history_spool_path(*m_location) : m_spool_path);
    m_store = std::make_unique<HistoryStore>();
    m_store->set_station(m_station);
    if (auto failure = m_store->open(*m_location)) {
        if (failure->passes()) {
            // Opened again at the next try.
            m_store.reset();
            trouble(*failure);
        } else {
            turn_off(*failure);
        }
        return;
    }
    // What an earlier run could not send goes first.
    if (send_spool()) {
        flush();
    }
}

void HistoryWorker::add(HistoryEvent event) {
    if (m_off) {
        return;
    }
    // Hashing a data file of gigabytes belongs here, where nobody waits for it.
    auto *download = std::get_if<DownloadFacts>(&event.facts);
    if (download && download->sha256.isEmpty() && !download->path.isEmpty()) {
        download->sha256 = QString::fromLatin1(file_sha256(download->path).value_or(QByteArray()));
    }
    // Fixed now, so that the event keeps them through the spool and any number of tries.
    if (event.station.isEmpty()) {
        event.station = m_station;
    }
    if (event.key.isEmpty()) {
        event.key = QUuid::createUuid().toString(QUuid::WithoutBraces);
    }
    if (m_spooling && m_pending.empty() && m_spool->append({event})) {
        return;
    }
    m_pending.push_back(std::move(event));
    if (m_store && !m_retry->isActive()) {
        flush();
    } else {
        keep_in_spool_if_due();
    }
}

void HistoryWorker::flush() {
    bool wrote = false;
    const auto announce = [&] {
        if (wrote) {
            post_call(m_recorder, [r = m_recorder] { emit r->written(); });
        }
    };
    while (!m_pending.empty() && m_store && !m_off) {
        if (auto failure = m_store->record(m_pending.front())) {
            announce();
            if (failure->passes()) {
                trouble(*failure);
            } else {
                turn_off(*failure);
            }
            return;
        }
        m_pending.pop_front();
        wrote = true;
    }
    announce();
    m_retry_ms = 0;
    m_trouble_since.invalidate();
    // Another program on this history may have left events it could not write; the history
    // takes writes again, so they go now rather than at that program's next start.
    if (wrote && m_spool && m_spool->has_events() && send_spool()) {
        post_call(m_recorder, [r = m_recorder] { emit r->written(); });
    }
}

bool HistoryWorker::send_spool() {
    if (!m_spool) {
        return true;
    }
    for (int round = 0; round < kSpoolRounds && m_spool->has_events(); ++round) {
        QSet<QString> sent;
        QStringList damaged;
        const QVector<HistoryEvent> waiting = m_spool->read(&damaged);
        if (!damaged.isEmpty()) {
            post_call(m_recorder, [r = m_recorder, text = spool_damage_text(damaged, *m_spool)] {
                emit r->spool_damaged(text);
            });
        }
        for (const HistoryEvent &event : waiting) {
            if (auto failure = m_store->record(event)) {
                m_spool->forget(sent);
                if (failure->passes()) {
                    trouble(*failure);
                } else {
                    turn_off(*failure);
                }
                return false;
            }
            sent.insert(event.key);
        }
        // Should the file stay locked, the events are sent again later and filed once.
        m_spool->forget(sent);
    }
    m_spooling = false;
    return true;
}

void HistoryWorker::trouble(const HistoryFailure &failure) {
    if (failure.problem == HistoryFailure::Problem::Unreachable ||
        failure.problem == HistoryFailure::Problem::LoginRefused) {
        // A connection the server dropped does not come back by itself.
        m_store.reset();
        if (!m_unreachable) {
            m_unreachable = failure;
        }
        post_call(m_recorder, [r = m_recorder, failure] { r->report_unreachable(failure); });
    }
    if (!m_trouble_since.isValid()) {
        m_trouble_since.start();
    }
    keep_in_spool_if_due();
    m_retry_ms = m_retry_ms == 0 ? kFirstRetryMs : std::min(2 * m_retry_ms, kLongestRetryMs);
    m_retry->start(m_retry_ms);
}

void HistoryWorker::retry() {
    if (m_off) {
        return;
    }
    if (!m_store) {
        auto store = std::make_unique<HistoryStore>();
        store->set_station(m_station);
        if (auto failure = store->open(*m_location)) {
            if (failure->passes()) {
                trouble(*failure);
            } else {
                turn_off(*failure);
            }
            return;
        }
        m_store = std::move(store);
    }
    if (send_spool()) {
        flush();
    }
}

void HistoryWorker::keep_in_spool_if_due() {
    if (m_trouble_since.isValid() &&
        (m_trouble_since.elapsed() >= kKeepInMemoryMs || m_pending.size() >= kKeepInMemoryEvents)) {
        keep_in_spool();
    }
}

void HistoryWorker::keep_in_spool() {
    if (!m_spool || m_pending.empty()) {
        return;
    }
    if (m_spool->append(QVector<HistoryEvent>(m_pending.begin(), m_pending.end()))) {
        m_pending.clear();
        m_spooling = true;
    }
}

void HistoryWorker::shutdown() {
    // A history in trouble moments ago is not waited for again: the program is ending, and the
    // next one to use the history sends what waits.
    const bool in_trouble = m_retry->isActive();
    m_retry->stop();
    if (!m_off && m_store && !m_spooling && !in_trouble) {
        // One go at what is queued, without retries: the program is ending.
        while (!m_pending.empty() && !m_store->record(m_pending.front())) {
            m_pending.pop_front();
        }
    }
    keep_in_spool();
    m_store.reset();
}

void HistoryWorker::turn_off(const HistoryFailure &why) {
    m_off = true;
    m_failure = why;
    m_retry->stop();
    m_store.reset();
    // A server's events already set aside stay in the spool for a run that can send them.
    m_pending.clear();
    post_call(m_recorder, [r = m_recorder, why] { r->report_failure(why); });
}

HistoryRecorder::HistoryRecorder(const QString &path, QObject *parent)
    : HistoryRecorder(path, QString(), parent) {}

HistoryRecorder::HistoryRecorder(const QString &path, const QString &spool_path, QObject *parent)
    : QObject(parent), m_path(path) {
    qRegisterMetaType<std::optional<ClockDrift>>();
    m_thread.setObjectName(QStringLiteral("history"));
    m_worker = new HistoryWorker(this, path, spool_path);
    m_worker->moveToThread(&m_thread);
    m_thread.start();
    post_call(m_worker, [worker = m_worker] { worker->start(); });
}

HistoryRecorder::~HistoryRecorder() {
    // The connection is closed on the thread that opened it, after the queued writes.
    block_call(m_worker, [worker = m_worker] { worker->shutdown(); });
    m_thread.quit();
    m_thread.wait();
    delete m_worker;
}

void HistoryRecorder::record(const HistoryEvent &event) {
    if (m_failure) {
        return;
    }
    post_call(m_worker, [worker = m_worker, event] { worker->add(event); });
}

void HistoryRecorder::record_custody(const CustodyVerdictFacts &facts) {
    HistoryEvent event;
    event.kind = HistoryEventKind::Custody;
    event.facts = facts;
    auto &custody = std::get<CustodyVerdictFacts>(event.facts);
    if (custody.checked_utc_ms == 0) {
        custody.checked_utc_ms = QDateTime::currentMSecsSinceEpoch();
    }
    event.recorded_utc_ms = custody.checked_utc_ms;
    event.logger_id = facts.logger.logger_id;
    event.outcome = custody_verdict_name(facts.verdict);
    record(event);
}

void HistoryRecorder::ask_drift(quint32 logger_id, qint64 read_utc_ms, qint64 offset_ms) {
    if (m_failure) {
        return;
    }
    post_call(m_worker, [this, worker = m_worker, logger_id, read_utc_ms, offset_ms] {
        HistoryStore *store = worker->store();
        if (!store) {
            return;
        }
        std::optional<ClockDrift> drift;
        // A failed look-up only costs the figure; the writes decide whether history is off.
        if (store->drift(logger_id, read_utc_ms, offset_ms, drift)) {
            drift.reset();
        }
        post_call(this, [this, logger_id, drift] { emit drift_known(logger_id, drift); });
    });
}

void HistoryRecorder::ask_download_folders(quint32 logger_id, QObject *context,
                                           const std::function<void(const QStringList &)> &answer) {
    QPointer<QObject> receiver(context);
    const auto reply = [receiver, answer](const QStringList &folders) {
        if (receiver) {
            answer(folders);
        }
    };
    if (m_failure) {
        post_call(this, [reply] { reply(QStringList()); });
        return;
    }
    post_call(m_worker, [this, worker = m_worker, logger_id, reply] {
        QStringList folders;
        HistoryStore *store = worker->store();
        // A failed look-up costs only the folders; the writes decide whether history is off.
        if (store && store->download_folders(logger_id, folders)) {
            folders.clear();
        }
        // Back through this thread's owner: whether the receiver still exists can only be asked
        // in the thread that may delete it.
        post_call(this, [reply, folders] { reply(folders); });
    });
}

bool HistoryRecorder::run_blocking(const std::function<void(HistoryStore &)> &work) {
    // Written on the history thread, read here once it is done.
    struct Answer {
        std::mutex mutex;
        bool ran = false;
        std::optional<HistoryFailure> failure;
        std::optional<HistoryFailure> unreachable;
    } answer;
    block_call(m_worker, [worker = m_worker, &work, &answer] {
        const bool ran = worker->store() != nullptr;
        if (ran) {
            work(*worker->store());
        }
        const std::lock_guard<std::mutex> lock(answer.mutex);
        answer.ran = ran;
        answer.failure = worker->failure();
        answer.unreachable = worker->unreachable();
    });
    const std::lock_guard<std::mutex> lock(answer.mutex);
    // The queued reports may still be on their way; whoever waited learns them now.
    if (answer.unreachable) {
        report_unreachable(*answer.unreachable);
    }
    if (answer.failure) {
        report_failure(*answer.failure);
    }
    return answer.ran;
}

void HistoryRecorder::wait_idle() {
    // Returns only once everything queued before it has run.
    run_blocking([](HistoryStore &) {});
}

void HistoryRecorder::report_failure(const HistoryFailure &failure) {
    if (m_failure) {
        return;
    }
    m_failure = failure;
    emit turned_off(history_off_text(failure));
}

void HistoryRecorder::report_unreachable(const HistoryFailure &failure) {
    if (m_unreachable_said || m_failure) {
        return;
    }
    m_unreachable_said = true;
    emit turned_off(history_unreachable_text(failure));
}
