#include "history/history_store.h"

#include "download/intact_files.h"
#include "download/receipt.h"
#include "history/history_export.h"
#include "logger/sensors.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <map>

// The fleet overview: each logger's last readout, the copies of its current recording, and each
// sensor's standing custody verdict. The verdicts are the custody judgement's; nothing here judges.

namespace {

std::optional<quint32> count_of_column(const QVariant &value) {
    return value.isNull() ? std::nullopt
                          : std::optional<quint32>(static_cast<quint32>(value.toLongLong()));
}

// A readout's block counts, in the order of the sensor table, and who it found.
struct CountsAt {
    qint64 utc_ms = 0;
    std::array<std::optional<quint32>, kHistorySensorCount> blocks;
    LoggerIdentity identity;
};

// A download of the logger's current data as the fleet saw it: when, which sensor, which
// recording (empty where not named).
struct RecordingSeen {
    qint64 utc_ms = 0;
    int sensor = -1;
    QString recording;
};

// Whether the logger was seen to change after the verdict: a readout with other counts or of
// another logger that reports this id, a download of another recording, or an erase of the
// sensor. Counts alone cannot tell a refill to the very same count; the verdict's age says how old
// the word is.
bool overtaken(const CustodyVerdictFacts &verdict, int sensor, const QVector<CountsAt> &readouts,
               const QVector<RecordingSeen> &downloads, qint64 erased_at) {
    const qint64 at = verdict.checked_utc_ms;
    if (erased_at > at) {
        return true;
    }
    for (const CountsAt &readout : readouts) {
        const std::optional<quint32> &count = readout.blocks[sensor];
        if (readout.utc_ms > at && ((count && count != verdict.blocks_on_logger) ||
                                    !readout.identity.may_be(verdict.logger))) {
            return true;
        }
    }
    for (const RecordingSeen &download : downloads) {
        if (download.sensor == sensor && download.utc_ms > at && !download.recording.isEmpty() &&
            !verdict.recording.isEmpty() && download.recording != verdict.recording) {
            return true;
        }
    }
    return false;
}

SensorCustody standing_custody(const std::optional<CustodyVerdictFacts> &verdict, int sensor,
                               const CountsAt &last_readout, const QVector<CountsAt> &readouts,
                               const QVector<RecordingSeen> &downloads, qint64 erased_at) {
    using State = SensorCustody::State;
    SensorCustody custody;
    custody.verdict = verdict;
    const std::optional<quint32> &held = last_readout.blocks[sensor];
    if ((!verdict || verdict->checked_utc_ms < last_readout.utc_ms) && held && *held == 0) {
        custody.state = State::Empty;
    } else if (!verdict) {
        custody.state = State::NeverChecked;
    } else if (overtaken(*verdict, sensor, readouts, downloads, erased_at)) {
        custody.state = State::NotCheckedSince;
    } else {
        switch (verdict->verdict) {
        case CustodyVerdict::Saved:
            custody.state = State::Saved;
            break;
        case CustodyVerdict::NotSaved:
            custody.state = State::NotSaved;
            break;
        case CustodyVerdict::CountUnknown:
            custody.state = State::CountUnknown;
            break;
        }
    }
    return custody;
}

// What the standing verdict found unsaved, as the overview's figure.
std::optional<quint32> unsaved_of(const SensorCustody &custody) {
    if (custody.saved()) {
        return 0;
    }
    if (custody.state != SensorCustody::State::NotSaved || !custody.verdict->blocks_on_logger) {
        return std::nullopt;
    }
    const quint32 on_logger = *custody.verdict->blocks_on_logger;
    const quint32 missing = on_logger - std::min(custody.verdict->blocks_saved, on_logger);
    // "Not saved" with every block counted: the files could not be told apart from another
    // recording's, which is no figure to show as nothing missing.
    return missing > 0 ? std::optional<quint32>(missing) : std::nullopt;
}

} // namespace

bool FleetRow::all_saved() const {
    return std::all_of(custody.begin(), custody.end(),
                       [](const SensorCustody &c) { return c.saved(); });
}

bool download_file_intact(const DownloadFacts &download) {
    if (download.sha256.isEmpty()) {
        return false;
    }
    const std::optional<QByteArray> hash = file_sha256(download.path);
    return hash && QString::fromLatin1(*hash) == download.sha256.toLower();
}

DownloadCheck remembered_download_check(const std::atomic_bool *stop) {
    auto intact = std::make_shared<IntactFiles>(IntactFiles::Mode::Remembered);
    return [intact, stop](const DownloadFacts &download) {
        if (download.sha256.isEmpty()) {
            return false;
        }
        // The record vouches for a file against its receipt; the history's row is of one download
        // into it, which a later one may have continued.
        const ReceiptReading reading = load_receipt(download.path);
        if (reading.ok() &&
            QString::fromLatin1(reading.receipt.sha256).toLower() == download.sha256.toLower()) {
            return intact->intact(download.path, stop).value_or(false);
        }
        return download_file_intact(download);
    };
}

std::optional<HistoryFailure> HistoryStore::fleet(QVector<FleetRow> &out,
                                                  const DownloadCheck &intact) {
    out.clear();
    // The last complete readout of each logger, and the last time anything was done to it.
    QSqlQuery loggers(m_db);
    if (!loggers.exec(QStringLiteral(
            "SELECT e.logger_id, e.recorded_utc_ms, r.clock_offset_ms, r.voltage_v, r.firmware, "
            "r.acc_blocks, r.mag_blocks, r.light_blocks, r.temp_blocks, "
            "(SELECT MAX(recorded_utc_ms) FROM events a WHERE a.logger_id = e.logger_id) "
            "FROM events e JOIN readouts r ON r.event_id = e.id "
            "WHERE e.id = (SELECT l.id FROM events l JOIN readouts lr ON lr.event_id = l.id "
            "WHERE l.logger_id = e.logger_id ORDER BY l.recorded_utc_ms DESC, l.id DESC LIMIT 1) "
            "ORDER BY e.logger_id"))) {
        return failure_of(loggers.lastError());
    }
    struct Last {
        FleetRow row;
        qint64 read_utc_ms;
        qint64 offset_ms;
        std::array<std::optional<quint32>, kHistorySensorCount> held;
    };
    QVector<Last> lasts;
    while (loggers.next()) {
        Last last;
        last.row.logger_id = static_cast<quint32>(loggers.value(0).toLongLong());
        last.read_utc_ms = loggers.value(1).toLongLong();
        last.offset_ms = loggers.value(2).toLongLong();
        if (!loggers.value(3).isNull()) {
            last.row.voltage_v = loggers.value(3).toDouble();
        }
        last.row.firmware = loggers.value(4).toString();
        for (int i = 0; i < kHistorySensorCount; ++i) {
            last.held[i] = count_of_column(loggers.value(5 + i));
        }
        last.row.last_seen_utc_ms = loggers.value(9).toLongLong();
        lasts.append(last);
    }

    QSqlQuery erases(m_db);
    erases.prepare(QStringLiteral(
        "SELECT e.recorded_utc_ms, x.mask FROM erases x JOIN events e ON e.id = x.event_id "
        "WHERE e.logger_id = :logger AND e.outcome = 'ok'"));
    QSqlQuery downloads(m_db);
    downloads.prepare(QStringLiteral(
        "SELECT e.recorded_utc_ms, d.sensor, d.first_block, d.blocks_saved, d.blocks_on_logger, "
        "d.path, d.sha256, e.station, e.outcome, d.recording FROM downloads d "
        "JOIN events e ON e.id = d.event_id WHERE e.logger_id = :logger "
        "ORDER BY e.recorded_utc_ms, e.id"));
    QSqlQuery verdicts(m_db);
    verdicts.prepare(QStringLiteral(
        "SELECT e.recorded_utc_ms, c.sensor, c.verdict, c.blocks_saved, c.blocks_on_logger, "
        "c.recording, c.production_number, c.production_date FROM custody_verdicts c "
        "JOIN events e ON e.id = c.event_id WHERE e.logger_id = :logger "
        "ORDER BY e.recorded_utc_ms, e.id"));
    QString readout_columns;
    for (int i = 0; i < kHistorySensorCount; ++i) {
        readout_columns += QStringLiteral(", r.%1_blocks").arg(QLatin1String(kSensors[i]->key));
    }
    // The identity beyond the id is kept in the readout's details only.
    QSqlQuery readouts(m_db);
    readouts.prepare(QStringLiteral("SELECT e.recorded_utc_ms%1, e.details FROM readouts r JOIN "
                                    "events e ON e.id = r.event_id WHERE e.logger_id = :logger "
                                    "ORDER BY e.recorded_utc_ms, e.id")
                         .arg(readout_columns));
    const qint64 now_ms = QDateTime::currentMSecsSinceEpoch();
    std::map<QString, bool> checked; // a file is hashed once, however many rows name it
    for (Last &last : lasts) {
        FleetRow &row = last.row;
        if (auto failure = drift(row.logger_id, last.read_utc_ms, last.offset_ms, row.drift)) {
            return failure;
        }
        const qint64 logger = row.logger_id;
        // Data saved before the sensor was last erased is not the data the logger holds now.
        std::array<qint64, kHistorySensorCount> erased_at{};
        erased_at.fill(-1);
        erases.bindValue(QStringLiteral(":logger"), logger);
        if (!erases.exec()) {
            return failure_of(erases.lastError());
        }
        while (erases.next()) {
            const quint8 mask = static_cast<quint8>(erases.value(1).toUInt());
            for (int i = 0; i < kHistorySensorCount; ++i) {
                if (mask & kSensors[i]->sensor_bit) {
                    erased_at[i] = std::max(erased_at[i], erases.value(0).toLongLong());
                }
            }
        }
        downloads.bindValue(QStringLiteral(":logger"), logger);
        if (!downloads.exec()) {
            return failure_of(downloads.lastError());
        }
        // The newest download since the last erase names the recording the logger held then; the
        // blocks of another recording (refilled elsewhere, or a second logger with this id) are
        // no copy of it. Rows that name none count, as they did before recordings were kept.
        struct Row {
            qint64 recorded_ms;
            int sensor;
            DownloadFacts facts;
            QString station;
            QString outcome;
        };
        std::vector<Row> rows;
        QVector<RecordingSeen> recordings;
        std::array<QString, kHistorySensorCount> current;
        while (downloads.next()) {
            const int sensor = history_sensor_index(downloads.value(1).toString());
            if (sensor < 0 || downloads.value(0).toLongLong() < erased_at[sensor]) {
                continue;
            }
            Row row_read{downloads.value(0).toLongLong(), sensor, DownloadFacts(),
                         downloads.value(7).toString(), downloads.value(8).toString()};
            DownloadFacts &facts = row_read.facts;
            facts.sensor = downloads.value(1).toString();
            facts.first_block = static_cast<quint32>(downloads.value(2).toLongLong());
            facts.blocks_saved = static_cast<quint32>(downloads.value(3).toLongLong());
            facts.blocks_on_logger = count_of_column(downloads.value(4));
            facts.path = downloads.value(5).toString();
            facts.sha256 = downloads.value(6).toString();
            facts.recording = downloads.value(9).toString();
            if (!facts.recording.isEmpty()) {
                current[sensor] = facts.recording; // ordered by time: the last one stays
            }
            recordings.append({row_read.recorded_ms, sensor, facts.recording});
            rows.push_back(std::move(row_read));
        }
        for (const Row &download : rows) {
            const int sensor = download.sensor;
            const DownloadFacts &facts = download.facts;
            const QString &station = download.station;
            if (!facts.recording.isEmpty() && facts.recording != current[sensor]) {
                continue;
            }
            if (facts.blocks_saved == 0) {
                continue;
            }
            // Events that name no station were written before stations were kept, into a file
            // on this computer.
            const bool here = station.isEmpty() || station == m_station;
            bool counts = false;
            if (here) {
                const QString key = facts.path + QLatin1Char('\n') + facts.sha256;
                auto known = checked.find(key);
                if (known == checked.end()) {
                    known = checked.emplace(key, intact(facts)).first;
                }
                counts = known->second;
            } else {
                // Another station's file cannot be read from here; its receipt's hash and a
                // complete ending are the best word there is.
                counts = !facts.sha256.isEmpty() && download.outcome == QLatin1String("complete");
            }
            if (counts) {
                const quint64 last_block = quint64(facts.first_block) + facts.blocks_saved - 1;
                row.files.append(SavedCopy{facts.sensor, facts.first_block,
                                           static_cast<quint32>(last_block), station, facts.path,
                                           here});
            }
        }
        std::stable_sort(row.files.begin(), row.files.end(),
                         [](const SavedCopy &a, const SavedCopy &b) {
                             const int sa = history_sensor_index(a.sensor);
                             const int sb = history_sensor_index(b.sensor);
                             return sa != sb ? sa < sb : a.first_block < b.first_block;
                         });

        // Whether it is saved is the custody judgement's word, repeated as it stands.
        std::array<std::optional<CustodyVerdictFacts>, kHistorySensorCount> newest;
        verdicts.bindValue(QStringLiteral(":logger"), logger);
        if (!verdicts.exec()) {
            return failure_of(verdicts.lastError());
        }
        while (verdicts.next()) {
            const int sensor = history_sensor_index(verdicts.value(1).toString());
            if (sensor < 0) {
                continue;
            }
            CustodyVerdictFacts verdict;
            verdict.checked_utc_ms = verdicts.value(0).toLongLong();
            verdict.logger.logger_id = row.logger_id;
            verdict.sensor = verdicts.value(1).toString();
            verdict.verdict = custody_verdict_from_name(verdicts.value(2).toString())
                                  .value_or(CustodyVerdict::NotSaved);
            verdict.blocks_saved = static_cast<quint32>(verdicts.value(3).toLongLong());
            verdict.blocks_on_logger = count_of_column(verdicts.value(4));
            verdict.recording = verdicts.value(5).toString();
            verdict.logger.production_number = count_of_column(verdicts.value(6));
            verdict.logger.production_date = verdicts.value(7).toString();
            newest[sensor] = verdict; // ordered by time: the last one stays
        }
        QVector<CountsAt> counts;
        readouts.bindValue(QStringLiteral(":logger"), logger);
        if (!readouts.exec()) {
            return failure_of(readouts.lastError());
        }
        while (readouts.next()) {
            CountsAt at;
            at.utc_ms = readouts.value(0).toLongLong();
            for (int i = 0; i < kHistorySensorCount; ++i) {
                at.blocks[i] = count_of_column(readouts.value(1 + i));
            }
            at.identity.logger_id = row.logger_id;
            QString unreadable;
            const std::optional<HistoryFacts> facts =
                facts_from_details(HistoryEventKind::ConfigRead,
                                   readouts.value(1 + kHistorySensorCount).toString(), unreadable);
            if (const auto *readout = facts ? std::get_if<ReadoutFacts>(&*facts) : nullptr) {
                at.identity.production_number = readout->production_number;
                at.identity.production_date = readout->production_date;
            }
            counts.append(at);
        }
        CountsAt last_readout;
        last_readout.utc_ms = last.read_utc_ms;
        last_readout.blocks = last.held;
        for (int i = 0; i < kHistorySensorCount; ++i) {
            row.custody[i] =
                standing_custody(newest[i], i, last_readout, counts, recordings, erased_at[i]);
            row.unsaved_blocks[i] = unsaved_of(row.custody[i]);
        }
        row.read_utc_ms = now_ms;
        out.append(row);
    }
    return std::nullopt;
}
