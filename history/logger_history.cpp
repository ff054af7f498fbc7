/*
 * Builds history events from a logger model and the result of an action. readout_event() fills its
 * event itself, while clock_set_event() and download_history_event() gather their own facts and
 * hand them to command_event() for the common fields. Values the logger did not report stay unset
 * or become empty text, and the finished event goes back to the caller, who has to store it.
 */
#include "history/logger_history.h"

#include "logger/logger_identity.h"

#include "config/commands.h"
#include "logger/clock_offset.h"
#include "logger/sensors.h"
#include "report/logger_texts.h"

namespace {

// The reset and fault counters under their record names, as the logger reported them.
QVector<std::pair<QString, quint32>> counters(const LoggerModel &m) {
    const std::pair<const char *, const std::optional<quint8> *> all[] = {
        {"iwrc", &m.iwrc}, {"porc", &m.porc},   {"wwrc", &m.wwrc}, {"brrc", &m.brrc},
        {"srrc", &m.srrc}, {"ewrc", &m.ewrc},   {"eprc", &m.eprc}, {"nmic", &m.nmic},
        {"hfic", &m.hfic}, {"mfic", &m.mfic},   {"bfic", &m.bfic}, {"ufic", &m.ufic},
        {"svcc", &m.svcc}, {"psvic", &m.psvic},
    };
    QVector<std::pair<QString, quint32>> out;
    // A counter the logger did not report is left out, while a reported zero is kept: with only
    // iwrc reported, as 0, the list is {iwrc, 0}.
    for (const auto &[name, count] : all) {
        if (*count) {
            out.append({QString::fromLatin1(name), **count});
        }
    }
    return out;
}

} // namespace

std::optional<HistoryEvent> readout_event(const LoggerModel &model, qint64 read_utc_ms) {
    if (!model.logger_id) {
        return std::nullopt;
    }
    ReadoutFacts facts;
    if (model.logger_time) {
        // Widened before the addition so that the epoch shift is done in 64 bits.
        facts.logger_time_utc = static_cast<qint64>(*model.logger_time) + kLoggerEpochUnix;
    }
    if (const std::optional<ClockOffset> offset = clock_offset(model.logger_time, read_utc_ms)) {
        facts.clock_offset_ms = offset->ms;
    }
    const LoggerTexts texts(model);
    facts.state = texts.state_word().value_or(QString());
    if (model.voltage_mv) {
        // Divided by a double to keep the fraction: 3650 mV becomes 3.65 V.
        facts.voltage_v = *model.voltage_mv / 1000.0;
    }
    facts.temperature_c = model.temperature_c;
    facts.firmware = texts.qv_firmware_version().value_or(QString());
    // Position i belongs to the sensor kSensors[i], so the order of that table decides which count
    // is whose, and it needs at least kHistorySensorCount entries.
    for (int i = 0; i < kHistorySensorCount; ++i) {
        facts.written_blocks[i] = model.*kSensors[i]->written_blocks;
    }
    facts.counters = counters(model);
    // Two loggers that report one id are told apart by these.
    const LoggerIdentity identity = identity_of(model);
    facts.production_number = identity.production_number;
    facts.production_date = identity.production_date;

    HistoryEvent event;
    event.kind = HistoryEventKind::ConfigRead;
    event.recorded_utc_ms = read_utc_ms;
    event.logger_id = model.logger_id;
    event.outcome = QStringLiteral("ok");
    event.facts = facts;
    return event;
}

// Unlike readout_event(), this gives an event even when the model has no logger id.
HistoryEvent command_event(HistoryEventKind kind, const LoggerModel &model, qint64 utc_ms,
                           const QString &outcome, HistoryFacts facts) {
    HistoryEvent event;
    event.kind = kind;
    event.recorded_utc_ms = utc_ms;
    event.logger_id = model.logger_id;
    event.outcome = outcome;
    event.facts = std::move(facts);
    return event;
}

HistoryEvent clock_set_event(const LoggerModel &model_before, std::optional<qint64> model_read_ms,
                             qint64 sent_unix, qint64 utc_ms, const QString &outcome) {
    ClockSetFacts facts;
    facts.sent_utc = sent_unix;
    // The logger time and model_read_ms must come from the same read, since the offset relates the
    // two; without an offset the replaced one stays unset.
    if (const std::optional<ClockOffset> offset =
            clock_offset(model_before.logger_time, model_read_ms)) {
        facts.replaced_offset_ms = offset->ms;
    }
    return command_event(HistoryEventKind::SetTime, model_before, utc_ms, outcome, facts);
}

HistoryEvent download_history_event(const LoggerModel &model, const SensorMemory &sensor,
                                    const DownloadResult &result, qint64 utc_ms) {
    DownloadFacts facts;
    facts.sensor = QString::fromLatin1(sensor.key);
    facts.path = result.path;
    QString outcome;
    // A receipt takes precedence over the result's own counts, and its outcome is put into words
    // by outcome_key().
    if (result.receipt) {
        const Receipt &receipt = *result.receipt;
        facts.first_block = static_cast<quint32>(receipt.first_block);
        facts.blocks_saved = static_cast<quint32>(receipt.blocks_saved);
        facts.blocks_on_logger = receipt.blocks_on_logger;
        facts.sha256 = QString::fromLatin1(receipt.sha256);
        facts.recording = QString::fromLatin1(receipt.recording_sha256);
        outcome = outcome_key(receipt.outcome);
    } else {
        facts.blocks_saved = static_cast<quint32>(result.blocks_stored);
        // A total of zero or less is left unset instead of being stored as a count.
        if (result.total_blocks > 0) {
            facts.blocks_on_logger = result.total_blocks;
        }
        facts.first_block = static_cast<quint32>(result.first_block);
        // Without a receipt only the broad ending is known; the receipt names it exactly.
        if (result.end == DownloadEnd::Complete) {
            outcome = QStringLiteral("complete");
        } else if (result.end == DownloadEnd::NoBlocks) {
            outcome = QStringLiteral("no_blocks");
        } else {
            // The remaining endings are split by the port: a failed port gives port_lost,
            // everything else errors.
            outcome = result.port_failed ? QStringLiteral("port_lost") : QStringLiteral("errors");
        }
    }
    return command_event(HistoryEventKind::Download, model, utc_ms, outcome, facts);
}
