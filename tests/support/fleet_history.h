#pragma once

#include "history/history_store.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QString>

// A small fleet written straight into a history, for the Fleet view's tests:
//   298  read, erased (acc), set, read again two days later, downloaded whole into a file whose
//        name holds a comma, then a download that saved nothing; checked: saved, drift +20.0 ppm;
//   305  read once with the magnetometer's count unknown, never set; checked: acc 5 unsaved, mag
//        count unknown;
//   1200 checked saved with 3 blocks, read later with 4, downloaded into a file changed since:
//        not checked since;
//   77   activated but never read: not in the fleet.
// The verdicts are the custody check's, recorded as it records them; the fleet repeats them.
// Refused sets and erases, and events without a logger, are mixed in; none may count.
class FleetHistory {
public:
    // 2026-10-14 09:30:00 UTC.
    static constexpr qint64 kStartUtc = 1791970200;
    static constexpr qint64 kT0 = kStartUtc * 1000;
    static constexpr qint64 kDayMs = 24LL * 3600 * 1000;

    // The data files go in folder; the history too unless another location (a server's) is
    // given.
    explicit FleetHistory(const QString &folder, const QString &location = QString())
        : m_folder(folder),
          m_path(location.isEmpty() ? QDir(folder).filePath(QStringLiteral("history.sqlite"))
                                    : location) {}

    QString path() const { return m_path; }
    QString folder() const { return m_folder; }
    QString file_298() const { return QDir(m_folder).filePath(QStringLiteral("acc,298.bin")); }
    QString file_1200() const { return QDir(m_folder).filePath(QStringLiteral("acc-1200.bin")); }

    // False, with the reason in error(), when the history or a data file could not be written.
    bool write() {
        if (auto failure = m_store.open(m_path)) {
            m_error = history_problem_text(*failure);
            return false;
        }
        const QString sha_298 = data_file(file_298(), QByteArray(12 * 16, 'a'));
        const QString sha_1200 = data_file(file_1200(), QByteArray(4 * 16, 'b'));
        add(event(HistoryEventKind::ConfigRead, kT0, 298, readout(1500, 3.61, {10, 0, 0, 0})));
        add(event(HistoryEventKind::Erase, kT0 + 1000, 298, EraseFacts{0x01}));
        add(event(HistoryEventKind::Erase, kT0 + 2000, 298, EraseFacts{0xFF}, "refused"));
        add(event(HistoryEventKind::SetTime, kT0 + 5000, 298, ClockSetFacts{kStartUtc + 5, 1500}));
        add(event(HistoryEventKind::SetTime, kT0 + 6000, 298, ClockSetFacts{kStartUtc + 6, 0},
                  "refused"));
        add(event(HistoryEventKind::Download, kT0 + 7000, std::nullopt,
                  DownloadFacts{"acc", 1, 3, 3, file_1200(), sha_1200, QString()}, "complete"));
        add(event(HistoryEventKind::ConfigRead, kT0 + kDayMs, 305,
                  readout(-1300, std::nullopt, {5, std::nullopt, 0, 0})));
        add(verdict(kT0 + kDayMs + 1000, 305, "acc", CustodyVerdict::NotSaved, 0, 5));
        add(verdict(kT0 + kDayMs + 1000, 305, "mag", CustodyVerdict::CountUnknown, 0,
                    std::nullopt));
        add(verdict(kT0 + 2 * kDayMs, 1200, "acc", CustodyVerdict::Saved, 3, 3));
        add(event(HistoryEventKind::ConfigRead, kT0 + 2 * kDayMs, 298,
                  readout(3456, 3.58, {12, 0, 0, 0})));
        add(event(HistoryEventKind::Download, kT0 + 2 * kDayMs + 60000, 298,
                  DownloadFacts{"acc", 1, 12, 12, file_298(), sha_298, QString()}, "complete"));
        add(event(
            HistoryEventKind::Download, kT0 + 2 * kDayMs + 120000, 298,
            DownloadFacts{"mag", 1, 0, 0, QDir(m_folder).filePath("empty.bin"), "", QString()},
            "silent"));
        // Checked between the two downloads: the one that saved nothing changes nothing.
        add(verdict(kT0 + 2 * kDayMs + 119000, 298, "acc", CustodyVerdict::Saved, 12, 12));
        add(event(HistoryEventKind::Activate, kT0 + 2 * kDayMs + 130000, 77, std::monostate{}));
        add(event(HistoryEventKind::ConfigRead, kT0 + 3 * kDayMs, 1200,
                  readout(-20, 3.70, {4, 0, 0, 0})));
        add(event(HistoryEventKind::Download, kT0 + 3 * kDayMs + 60000, 1200,
                  DownloadFacts{"acc", 1, 4, 4, file_1200(), sha_1200, QString()}, "complete"));
        QFile changed(file_1200());
        if (!changed.open(QIODevice::ReadWrite) || !changed.seek(10) || changed.write("x") != 1) {
            m_error = QStringLiteral("cannot change %1").arg(file_1200());
        }
        return m_error.isEmpty();
    }

    // One more readout of 298 after everything else, as a later connection would record it.
    bool read_298_again(std::optional<double> voltage_v) {
        add(event(HistoryEventKind::ConfigRead, kT0 + 4 * kDayMs, 298,
                  readout(4000, voltage_v, {12, 0, 0, 0})));
        return m_error.isEmpty();
    }

    QString error() const { return m_error; }

    static ReadoutFacts readout(qint64 offset_ms, std::optional<double> voltage_v,
                                std::array<std::optional<quint32>, 4> blocks) {
        ReadoutFacts r;
        r.logger_time_utc = kStartUtc;
        r.clock_offset_ms = offset_ms;
        r.state = QStringLiteral("standby");
        r.voltage_v = voltage_v;
        r.firmware = QStringLiteral("1.2.3");
        r.written_blocks = blocks;
        return r;
    }

    // When the tests look: just under two days after 298's check.
    static constexpr qint64 kNowMs = kT0 + 4 * kDayMs;

private:
    static HistoryEvent verdict(qint64 utc_ms, quint32 logger, const char *sensor,
                                CustodyVerdict verdict, quint32 saved,
                                std::optional<quint32> on_logger) {
        CustodyVerdictFacts facts;
        facts.logger.logger_id = logger;
        facts.sensor = QString::fromLatin1(sensor);
        facts.verdict = verdict;
        facts.blocks_saved = saved;
        facts.blocks_on_logger = on_logger;
        facts.checked_utc_ms = utc_ms;
        return event(HistoryEventKind::Custody, utc_ms, logger, facts,
                     custody_verdict_name(verdict).toLatin1().constData());
    }

    static HistoryEvent event(HistoryEventKind kind, qint64 utc_ms, std::optional<quint32> logger,
                              HistoryFacts facts, const char *outcome = "ok") {
        HistoryEvent e;
        e.kind = kind;
        e.recorded_utc_ms = utc_ms;
        e.logger_id = logger;
        e.outcome = QString::fromLatin1(outcome);
        e.facts = std::move(facts);
        return e;
    }

    void add(const HistoryEvent &e) {
        if (m_error.isEmpty()) {
            if (auto failure = m_store.record(e)) {
                m_error = history_problem_text(*failure);
            }
        }
    }

    QString data_file(const QString &path, const QByteArray &content) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) {
            m_error = QStringLiteral("cannot write %1").arg(path);
            return QString();
        }
        return QString::fromLatin1(
            QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());
    }

    QString m_folder;
    QString m_path;
    HistoryStore m_store;
    QString m_error;
};
