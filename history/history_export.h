#pragma once

#include "history/history_event.h"
#include "history/history_store.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QVector>

// An event's own facts as a JSON object: how they are stored and how they are exported, so an
// export holds everything the database does. Times are ISO 8601 UTC, offsets in seconds.
QJsonObject facts_to_json(const HistoryFacts &facts);
// The facts of an event of this kind from such an object; missing members stay at their defaults.
HistoryFacts facts_from_json(HistoryEventKind kind, const QJsonObject &object);

// The facts of an event of this kind from the details its database row keeps (facts_to_json()
// as compact JSON); nullopt, and the reason in `problem`, when they are not a JSON object.
std::optional<HistoryFacts> facts_from_details(HistoryEventKind kind, const QString &details,
                                               QString &problem);

// Fills in what an event's facts repeat of the event itself (a custody verdict's logger id and
// moment), after facts_from_json() read them without it.
void complete_facts(HistoryEvent &event);

// "2026-10-14T09:30:00.250Z".
QString history_utc_text(qint64 utc_ms);

// One object per event: utc, logger_id, event, outcome, station, then the event's facts.
QJsonArray events_to_json(const QVector<HistoryEvent> &events);

// A header line, then one line per event; fields quoted where they hold a comma, a quote or a
// line break. The columns a spreadsheet wants to chart come first, then every fact as JSON.
// One CSV field: quoted (with its quotes doubled) when it holds a comma, a quote or a line break.
QByteArray csv_field(const QString &text);

QByteArray events_to_csv(const QVector<HistoryEvent> &events);

// One object per logger: logger_id, last_seen_utc, voltage_v, firmware, drift_ppm,
// last_set_utc, all_saved, the unsaved blocks per sensor (null where unknown) and the files that
// hold the rest, with the station each is on; then saved_text (the table's words), checked_utc
// and, per sensor, the custody verdict that stands ("state", "text", and the verdict's own facts).
QJsonArray fleet_to_json(const QVector<FleetRow> &rows);
