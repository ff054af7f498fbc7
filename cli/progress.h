#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <functional>
#include <map>

// Download progress on standard error. On a terminal one line is redrawn in place with a bar, the
// blocks, the rate and the time left; anywhere else (a log file, a pipe to a batch) a plain line
// is printed each time a download passes another few percent, so a log stays short and readable.
//
// Several downloads (one per logger) each get a line of their own, redrawn together in place and
// cut to the terminal's width, so that nothing wraps. TERM=dumb gets the plain lines.
class ProgressRenderer final {
public:
    // Milliseconds since some fixed point; injectable so the rate can be checked without waiting.
    using Clock = std::function<qint64()>;

    ProgressRenderer(std::FILE *out, bool terminal, Clock clock = {});
    ~ProgressRenderer();
    ProgressRenderer(const ProgressRenderer &) = delete;
    ProgressRenderer &operator=(const ProgressRenderer &) = delete;

    // `job` tells the downloads apart; `label` names it for the reader ("298 Acc."). A continued
    // download counts against the whole: `already` blocks were saved before it, and it fetches
    // the rest of `total_blocks`.
    void started(const QString &job, const QString &label, quint64 total_blocks,
                 quint64 already = 0);
    // `blocks_done` and `bytes` of this download, the blocks saved before not counted.
    void advanced(const QString &job, quint64 blocks_done, qint64 bytes);
    // The job's part leaves the live line; anything else the tool prints after this starts on a
    // clean line.
    void finished(const QString &job);

    // A line of its own that says what the tool does meanwhile ("checking the saved files of
    // 501: 1.2 of 3.4 GiB"), redrawn with the downloads' lines; plain output prints it at most
    // every kPlainTextIntervalMs. finished() takes it away.
    void told(const QString &job, const QString &text);
    static constexpr qint64 kPlainTextIntervalMs = 3000;

    // Clears the live lines so that a message can be printed; the next update redraws them.
    void interrupt();

    // The terminal's size in characters; found from the stream's terminal when it has one.
    void set_terminal_size(int columns, int rows);

    // Percent steps between two plain lines, and the least time between two of one download
    // (its first and last line aside): twenty loggers' fast downloads must not flood a log.
    static constexpr int kPlainStepPercent = 5;
    static constexpr qint64 kPlainIntervalMs = 2000;

    // "0:42", "1:02:03": the time left in the form a reader expects.
    static QString duration_text(qint64 seconds);
    static QString rate_text(double bytes_per_second);

private:
    struct Job {
        QString label;
        quint64 total = 0;   // of the whole, the blocks saved before included
        quint64 already = 0; // saved before this download
        quint64 done = 0;    // of the whole
        qint64 bytes = 0;
        qint64 started_ms = 0;
        int last_step = -1;
        qint64 last_plain_ms = -1;
        QString text; // told(): the whole line
    };

    QString live_line(const Job &job) const;
    // Back to the first live line: "\r", then up as many lines as are shown below it.
    QByteArray to_first_line() const;
    void redraw();
    void print_plain(Job &job);

    std::FILE *m_out;
    bool m_terminal;
    Clock m_clock;
    QElapsedTimer m_timer;
    // "PORT SENSOR" keys, ports as people count them (ttyUSB2 before ttyUSB10).
    struct JobOrder {
        bool operator()(const QString &a, const QString &b) const;
    };
    std::map<QString, Job, JobOrder> m_jobs;
    int m_lines_shown = 0;
    int m_columns = 80;
    int m_rows = 24;
    qint64 m_last_draw_ms = -1;
};
