/*
 * Finds loggers on the ports and gives each a StationLogger of its own, either in one pass over
 * the ports present or by looking again until stop(). Probe threads ask the ports; their answers
 * come back to this object's thread, where take_probe() starts a logger, leaves it alone or
 * ignores the answer. The maps of probes and loggers, keyed by port, keep two conversations off
 * one device and decide when finished() goes out. Results collect as rows, and status() gives the
 * gravest. Call start() first, on a thread with a running event loop, as the probes' answers
 * arrive queued.
 */
#include "session/station.h"

#include "history/history_recorder.h"
#include "report/session_words.h"
#include "session/port_probe.h"
#include "session/station_logger.h"

#include <QThread>

#include <algorithm>

namespace {

// A probe may outlast this interval when probe_ms is larger, so rescan() skips a port that is
// still being asked.
constexpr int kRescanMs = 1000;

} // namespace

// Relies on StationStatus being declared from mildest to gravest: reordering its values changes
// what the station reports.
StationStatus graver(StationStatus a, StationStatus b) {
    return static_cast<int>(a) >= static_cast<int>(b) ? a : b;
}

// One logger handled on each port, and each logger on one port only.
struct Station::Watched {
    std::unique_ptr<StationLogger> logger;
    // The device as it was when the logger was taken up; rescan() compares it to notice that the
    // port's name now leads elsewhere.
    QString device;
    std::optional<quint32> logger_id;
    std::optional<LoggerIdentity> identity; // when the logger told its id
};

// A question still out, kept in m_probes under its port. The single probe of a `once` run covers
// all ports, so its key is the empty string and its device stays empty.
struct Station::Probe {
    std::unique_ptr<QThread> thread;
    QString device;
};

Station::Station(StationRequest request, QObject *parent)
    : QObject(parent), m_request(std::move(request)) {
    // Lets a StationEvent travel through queued connections between threads.
    qRegisterMetaType<StationEvent>();
    connect(&m_rescan, &QTimer::timeout, this, &Station::rescan);
}

Station::~Station() {
    for (auto &entry : m_probes) {
        // Destroying a QThread that still runs aborts the program, so each probe is waited for
        // first.
        entry.second->thread->wait();
    }
    // The loggers were handed the recorder's bare pointer, so they go while it still exists.
    m_loggers.clear();
    if (m_history) {
        m_history->wait_idle();
    }
}

QString Station::folder_problem() const {
    // The leading :: picks the free function; without it the name would find this method.
    return ::folder_problem(m_request.folder, true);
}

StationStatus Station::status() const {
    // Without rows the answer is Ok, so a run that found no logger is told by its NoLogger event,
    // not by the status.
    StationStatus status = StationStatus::Ok;
    for (const StationRow &row : m_rows) {
        status = graver(status, row.status);
    }
    return status;
}

bool Station::start() {
    // A second call or an unusable folder gives false and sends no event; folder_problem() has the
    // words for the latter.
    if (m_started || !folder_problem().isEmpty()) {
        return false;
    }
    m_started = true;
    if (!m_request.history_file.isEmpty()) {
        m_history = std::make_unique<HistoryRecorder>(m_request.history_file);
        connect(m_history.get(), &HistoryRecorder::turned_off, this, [this](const QString &text) {
            StationEvent event;
            event.kind = StationEvent::Kind::HistoryOff;
            event.text = text;
            emit_event(event);
        });
    }
    if (m_request.once) {
        // The ports are asked off this thread; the loggers that answer are taken up together.
        const QStringList ports = candidate_ports(m_request.port_globs);
        // A probe_ms of 400 gives 400 ms; 0 or less counts as not asked for and gives the default
        // of probe_timeout_ms(), at most 1000 ms.
        const int budget = probe_timeout_ms(
            m_request.probe_ms > 0 ? std::optional<int>(m_request.probe_ms) : std::nullopt);
        // Shared by the thread that writes it and the handler that reads it, so it lives as long
        // as either needs it.
        auto answers = std::make_shared<std::vector<PortProbe>>();
        auto probe = std::make_unique<Probe>();
        probe->thread.reset(
            QThread::create([ports, budget, answers] { *answers = probe_ports(ports, budget); }));
        connect(probe->thread.get(), &QThread::finished, this, [this, ports, answers] {
            const auto done = m_probes.find(QString());
            std::unique_ptr<Probe> finished_probe = std::move(done->second);
            m_probes.erase(done);
            for (const PortProbe &answer : *answers) {
                if (answer.same_as.isEmpty()) {
                    take_probe(answer);
                } else if (answer.answered()) {
                    // A second name of a device already asked is mentioned, but gets no row: its
                    // logger is reported under the first name.
                    left_alone(answer.port, std::nullopt, answer.same_as, true, false);
                }
            }
            if (m_loggers.empty()) {
                StationEvent event;
                event.kind = StationEvent::Kind::NoLogger;
                event.ports_looked_at = ports.size();
                emit_event(event);
            }
            // finished() is emitted just before the thread really ends, so it is waited for before
            // finished_probe destroys it.
            finished_probe->thread->wait();
            maybe_finish();
        });
        probe->thread->start();
        // Adding the entry after the start is in time: the handler that looks it up is queued to
        // this thread and cannot run before start() returns.
        m_probes.emplace(QString(), std::move(probe));
        return true;
    }
    StationEvent watching;
    watching.kind = StationEvent::Kind::Watching;
    emit_event(watching);
    rescan();
    m_rescan.start(kRescanMs);
    return true;
}

void Station::stop() {
    if (m_stopping || !m_started || m_finished) {
        return;
    }
    // Set before the loggers are told, so that answers still under way are dropped by take_probe()
    // and maybe_finish() may end a watching run.
    m_stopping = true;
    m_rescan.stop();
    StationEvent event;
    event.kind = StationEvent::Kind::Stopping;
    emit_event(event);
    for (auto &entry : m_loggers) {
        entry.second->logger->stop();
    }
    // With no logger running and no probe out, nothing else would come along to end the run.
    maybe_finish();
}

void Station::emit_event(StationEvent event) {
    emit this->event(event);
}

// One row per logger, its last state. A logger left alone is told from the one handled with its
// id by its port only, as nothing else tells them apart.
void Station::add_row(const StationRow &row) {
    // A logger done on ttyUSB0 and later on ttyUSB1 keeps one row, the ttyUSB1 one, if both
    // identities match. Without an id, only a row without an id on the same port is replaced.
    const auto same_logger = [&](const StationRow &earlier) {
        if (earlier.logger_id != row.logger_id) {
            return false;
        }
        if (earlier.port == row.port) {
            return true;
        }
        return !row.left_alone && !earlier.left_alone && row.identity && earlier.identity &&
               *row.identity == *earlier.identity;
    };
    // The replaced row goes and the new one is added at the end, so rows stand in the order of
    // their last result.
    m_rows.erase(std::remove_if(m_rows.begin(), m_rows.end(), same_logger), m_rows.end());
    m_rows.push_back(row);
}

// Looks for the same device or the same id under another port's name. Finished loggers count too,
// as their entries stay until unplugged. Without an id only the device is compared. The pointer
// holds until that entry is erased.
const Station::Watched *Station::handling(const QString &port, const QString &device,
                                          const std::optional<quint32> &logger_id) const {
    for (const auto &entry : m_loggers) {
        if (entry.first != port && (entry.second->device == device ||
                                    (logger_id && entry.second->logger_id == logger_id))) {
            return entry.second.get();
        }
    }
    return nullptr;
}

// Said once while the port is there.
void Station::left_alone(const QString &port, const std::optional<LoggerIdentity> &logger,
                         const QString &handled_on, bool same_device, bool with_row) {
    // Only the message is held back: the port is still looked at on each rescan, so its logger can
    // be taken up once the other one is gone.
    if (m_said_elsewhere.contains(port)) {
        return;
    }
    m_said_elsewhere.append(port);
    StationEvent event;
    event.kind = StationEvent::Kind::LeftAlone;
    event.port = port;
    event.logger = logger;
    event.handled_on = handled_on;
    event.same_device = same_device;
    if (with_row && logger) {
        StationRow row;
        row.port = port;
        row.logger_id = logger->logger_id;
        row.identity = logger;
        // This status makes a twin left unhandled count in status(), even when the other logger
        // went through.
        row.status = StationStatus::Refused;
        row.left_alone = true;
        row.handled_on = handled_on;
        row.words = QStringList{QStringLiteral("same id as the logger on %1").arg(handled_on)};
        add_row(row);
        event.row = row;
    }
    emit_event(event);
}

void Station::take_probe(const PortProbe &probe) {
    if (!probe.answered() || m_stopping) {
        return;
    }
    const std::optional<LoggerIdentity> identity =
        probe.model.logger_id ? std::optional<LoggerIdentity>(identity_of(probe.model))
                              : std::nullopt;
    const auto found = m_loggers.find(probe.port);
    if (found != m_loggers.end()) {
        const Watched &watched = *found->second;
        if (watched.logger->stage() != StationLogger::Stage::Finished) {
            return;
        }
        // Logger 12 is done: if its port answers 12 again, nothing happens; if it answers 15, 12
        // is reported unplugged and 15 taken up. If 12 had lost its port, the same answer starts
        // it afresh.
        const bool lost = watched.logger->row().status == StationStatus::PortFailed;
        const bool swapped = probe.model.logger_id != watched.logger_id;
        if (!lost && !swapped) {
            return; // done, and still plugged in
        }
        if (swapped) {
            StationEvent event;
            event.kind = StationEvent::Kind::Unplugged;
            event.port = probe.port;
            event.logger = watched.identity;
            if (!event.logger && watched.logger_id) {
                event.logger = LoggerIdentity(*watched.logger_id);
            }
            emit_event(event);
        }
        // Ends the life of `watched`, so the event above has to be filled before this.
        m_loggers.erase(found);
    }
    const QString device = device_of(probe.port);
    if (const Watched *other = handling(probe.port, device, probe.model.logger_id)) {
        // Another logger with this id: until the two can be told apart it is not handled, and
        // the summary says so with a status of its own.
        const bool twin = probe.model.logger_id && other->device != device;
        left_alone(probe.port, identity, other->logger->port(), !twin, twin);
        return;
    }
    auto logger = std::make_unique<StationLogger>(probe.port, m_request, m_history.get(), nullptr);
    StationLogger *raw = logger.get();
    connect(raw, &StationLogger::event, this, &Station::on_logger_event);
    connect(raw, &StationLogger::finished, this, [this, raw] { on_logger_finished(raw); });
    auto watched = std::make_unique<Watched>();
    watched->logger = std::move(logger);
    watched->device = device;
    watched->logger_id = probe.model.logger_id;
    watched->identity = identity;
    // The entry has to be in place before raw->start(), since on_logger_finished() looks it up to
    // complete the row. Plugged is sent before the start as well, so it precedes what the logger
    // reports.
    m_loggers.emplace(probe.port, std::move(watched));
    StationEvent plugged;
    plugged.kind = StationEvent::Kind::Plugged;
    plugged.port = probe.port;
    plugged.logger = identity;
    plugged.model = probe.model;
    emit_event(plugged);
    raw->start();
}

// Every second: ports gone (or now another device) are forgotten, so that a logger plugged in
// again is handled again; every other port without a running logger is asked, each on a thread
// of its own so that a silent port holds up nobody, a finished one to tell a logger swapped in
// from the one that is done, and a lost one to go on once it answers again.
void Station::rescan() {
    if (m_stopping) {
        return;
    }
    const QStringList present = candidate_ports(m_request.port_globs);
    for (auto it = m_loggers.begin(); it != m_loggers.end();) {
        const bool gone =
            !present.contains(it->first) || device_of(it->first) != it->second->device;
        // A logger still at work on a vanished port is left to finish by itself and forgotten on a
        // later round. An entry also stays while its port is being asked, as the answer is
        // compared with it.
        if (it->second->logger->stage() == StationLogger::Stage::Finished && gone &&
            m_probes.count(it->first) == 0) {
            StationEvent event;
            event.kind = StationEvent::Kind::Unplugged;
            event.port = it->first;
            event.logger = it->second->identity;
            if (!event.logger && it->second->logger_id) {
                event.logger = LoggerIdentity(*it->second->logger_id);
            }
            it = m_loggers.erase(it);
            emit_event(event);
        } else {
            ++it;
        }
    }
    m_said_elsewhere.erase(
        std::remove_if(m_said_elsewhere.begin(), m_said_elsewhere.end(),
                       [&](const QString &port) { return !present.contains(port); }),
        m_said_elsewhere.end());
    const int budget = probe_timeout_ms(
        m_request.probe_ms > 0 ? std::optional<int>(m_request.probe_ms) : std::nullopt);
    for (const QString &port : present) {
        const auto found = m_loggers.find(port);
        if (m_probes.count(port) > 0 ||
            (found != m_loggers.end() &&
             found->second->logger->stage() != StationLogger::Stage::Finished)) {
            continue;
        }
        // Two names of one device are never asked at once, nor asked while it is handled under
        // the other: both conversations would garble.
        const QString device = device_of(port);
        if (const Watched *other = handling(port, device, std::nullopt)) {
            // The port has not been asked, so there is no id to give and no row to add.
            left_alone(port, std::nullopt, other->logger->port(), true, false);
            continue;
        }
        const bool asked =
            std::any_of(m_probes.begin(), m_probes.end(),
                        [&device](const auto &probe) { return probe.second->device == device; });
        // Another name of this device is being asked right now; this one gets its turn on a later
        // round.
        if (asked) {
            continue;
        }
        auto answer = std::make_shared<PortProbe>();
        auto probe = std::make_unique<Probe>();
        probe->device = device;
        probe->thread.reset(
            QThread::create([port, answer, budget] { *answer = probe_port(port, budget); }));
        connect(probe->thread.get(), &QThread::finished, this, [this, port, answer] {
            const auto done = m_probes.find(port);
            std::unique_ptr<Probe> finished_probe = std::move(done->second);
            // The probe leaves the map first, as maybe_finish() holds back while any is out; the
            // answer is taken up before that check, so a logger just started keeps the run open.
            m_probes.erase(done);
            finished_probe->thread->wait();
            take_probe(*answer);
            maybe_finish();
        });
        probe->thread->start();
        m_probes.emplace(port, std::move(probe));
    }
}

void Station::on_logger_event(const StationEvent &event) {
    emit this->event(event);
}

// The entry stays in m_loggers after this: its Finished stage tells rescan() and take_probe() that
// the port was dealt with.
void Station::on_logger_finished(StationLogger *logger) {
    // The logger is handled on another port, so this one adds no row and does not weigh on
    // status().
    if (!logger->elsewhere().isEmpty()) {
        StationEvent event;
        event.kind = StationEvent::Kind::LeftAlone;
        event.port = logger->port();
        event.logger = logger->row().identity;
        event.handled_on = logger->elsewhere();
        emit_event(event);
        maybe_finish();
        return;
    }
    StationRow row = logger->row();
    const auto watched = m_loggers.find(logger->port());
    if (watched != m_loggers.end()) {
        // What the probe learned fills the gaps, for instance when the logger failed before it
        // read an id; add_row() needs both to find earlier rows.
        if (!row.identity) {
            row.identity = watched->second->identity;
        }
        if (!row.logger_id) {
            row.logger_id = watched->second->logger_id;
        }
    }
    add_row(row);
    StationEvent event;
    event.kind =
        row.status == StationStatus::Ok ? StationEvent::Kind::Done : StationEvent::Kind::Failed;
    event.port = row.port;
    event.logger = row.identity;
    if (!event.logger && row.logger_id) {
        event.logger = LoggerIdentity(*row.logger_id);
    }
    event.failure = row.failure;
    event.row = row;
    event.text = logger->intact_warnings().join(QLatin1Char('\n'));
    emit_event(event);
    maybe_finish();
}

// Called wherever the last obstacle may have gone: a probe answered, a logger finished, a stop
// asked for. A watching run ends only after stop(), a `once` run by itself.
void Station::maybe_finish() {
    if (m_finished || (!m_request.once && !m_stopping) || !m_probes.empty()) {
        return;
    }
    for (const auto &entry : m_loggers) {
        if (entry.second->logger->stage() != StationLogger::Stage::Finished) {
            return;
        }
    }
    // Set before the signal, so finished() goes out once even if a handler calls back into the
    // station.
    m_finished = true;
    m_rescan.stop();
    emit finished();
}
