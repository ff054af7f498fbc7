#pragma once

#include "cli/cli_streams.h"
#include "cli/exit_status.h"
#include "download/download_events.h"
#include "logger/logger_model.h"
#include "session/fetch_job.h"

#include <QString>

class ProgressRenderer;
struct SensorMemory;

// What one logger's fetches say on a command's streams and progress line, sensor after sensor:
// why a new file, how far each download got, how each ended. `download`, `sync` and the station
// word a fetch the same way; each keeps its own tally of what the logger came to.
class FetchWords final {
public:
    struct Plan {
        QString folder;
        // A sync: nothing of the logger here is its first run, not worth a line per sensor, and
        // what the folder holds afterwards is judged.
        bool sync = false;
        // What the person does to fetch the rest after a stop or a failure ("run sync again");
        // empty when the caller says it in its own words.
        QString again;
    };

    // The progress line is shared with the command's other loggers and must outlive this.
    FetchWords(const QString &port, Plan plan, ProgressRenderer &progress, const CliStreams &io);

    // What the logger reported at the read: its id names it on every line.
    void set_model(const LoggerModel &model) { m_model = model; }

    void planned(const SensorMemory &sensor, const FetchPlan &plan);
    void event(const SensorMemory &sensor, const DownloadEvent &event);
    // Says how the fetch ended; the exit status it weighs (Ok when nothing went wrong).
    ExitStatus fetched(const SensorMemory &sensor, const FetchOutcome &outcome);

    // "/dev/ttyUSB0 (logger 298, accelerometer)"
    QString who(const SensorMemory &sensor) const;

private:
    ExitStatus report_result(const SensorMemory &sensor, const DownloadResult &result);

    QString m_port;
    Plan m_plan;
    ProgressRenderer &m_progress;
    CliStreams m_io;
    LoggerModel m_model;
    // Where the running download started: the blocks to fetch are counted from there.
    qint64 m_first_block = 1;
};
