#include "history/fleet_reader.h"

#include "download/receipt.h"
#include "history/fleet_source.h"
#include "link/thread_handoff.h"

#include <QDateTime>
#include <QFileInfo>
#include <QMetaObject>

#include <map>
#include <memory>

// Lives on the reader's thread and owns the source (and so its SQL connections) there.
class FleetReaderWorker final : public QObject {
public:
    FleetReaderWorker(const QString &path, const std::atomic_bool &stop)
        : m_path(path), m_stop(stop) {}

    std::optional<HistoryFailure> open() {
        if (m_source) {
            return std::nullopt;
        }
        m_source = std::make_unique<FleetSource>();
        if (auto failure = m_source->open(m_path)) {
            m_source.reset();
            return failure;
        }
        return std::nullopt;
    }

    // A failure may have been a lock or a file replaced under the connection: the next request
    // starts on a fresh one.
    void drop_source() { m_source.reset(); }

    FleetSource &source() { return *m_source; }

    // The view refreshes at every write to the history; hashing every data file again each time
    // would keep this thread busy for nothing. A file is hashed again only once it changed.
    bool intact(const DownloadFacts &download) {
        if (m_stop.load() || download.sha256.isEmpty()) {
            return false;
        }
        const QFileInfo info(download.path);
        if (!info.exists()) {
            return false;
        }
        const QString key = download.path + QLatin1Char('\n') + download.sha256.toLower();
        const auto known = m_checked.find(key);
        if (known != m_checked.end() && known->second.size == info.size() &&
            known->second.modified == info.lastModified()) {
            return known->second.intact;
        }
        const bool intact = m_remembered(download);
        if (m_stop.load()) {
            return false; // a hash cut short proves nothing
        }
        m_checked[key] = FileCheck{info.size(), info.lastModified(), intact};
        return intact;
    }

private:
    // A data file as it was when it was last hashed.
    struct FileCheck {
        qint64 size = 0;
        QDateTime modified;
        bool intact = false;
    };

    QString m_path;
    const std::atomic_bool &m_stop;
    std::unique_ptr<FleetSource> m_source;
    std::map<QString, FileCheck> m_checked;
    // What a file changed since this window looked is asked of: the folder's record of verified
    // files answers for one unchanged since any command hashed it.
    DownloadCheck m_remembered = remembered_download_check(&m_stop);
};

FleetReader::FleetReader(const QString &path, QObject *parent) : QObject(parent) {
    m_thread.setObjectName(QStringLiteral("fleet"));
    m_worker = new FleetReaderWorker(path, m_stop);
    m_worker->moveToThread(&m_thread);
    m_thread.start();
}

FleetReader::~FleetReader() {
    m_stop = true;
    FleetReaderWorker *worker = m_worker;
    // The connection is closed on the thread that opened it.
    block_call(m_worker, [worker] { worker->drop_source(); });
    m_thread.quit();
    m_thread.wait();
    delete m_worker;
}

void FleetReader::read_table() {
    FleetReaderWorker *worker = m_worker;
    post_call(m_worker, [this, worker] {
        if (m_stop.load()) {
            return;
        }
        QVector<FleetTableRow> rows;
        std::optional<HistoryFailure> failure = worker->open();
        if (!failure) {
            failure = worker->source().table(
                rows, [worker](const DownloadFacts &d) { return worker->intact(d); });
        }
        if (failure) {
            worker->drop_source();
            post_call(this, [this, text = history_problem_text(*failure)] { emit failed(text); });
            return;
        }
        post_call(this, [this, rows] { emit table_read(rows); });
    });
}

void FleetReader::read_series(quint32 logger_id) {
    FleetReaderWorker *worker = m_worker;
    post_call(m_worker, [this, worker, logger_id] {
        if (m_stop.load()) {
            return;
        }
        LoggerSeries series;
        std::optional<HistoryFailure> failure = worker->open();
        if (!failure) {
            failure = worker->source().series(logger_id, series);
        }
        if (failure) {
            worker->drop_source();
            post_call(this, [this, text = history_problem_text(*failure)] { emit failed(text); });
            return;
        }
        post_call(this, [this, series] { emit series_read(series); });
    });
}
