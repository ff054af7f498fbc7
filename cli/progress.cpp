/*
 * Shows running jobs on a stream, either as live lines redrawn in place or as occasional plain
 * lines. Jobs sit in a sorted map: started() and told() create an entry, advanced() updates it,
 * finished() removes it, and each update ends in redraw() on a terminal or in a plain line
 * elsewhere. The live drawing relies on m_lines_shown matching what is on the screen, so other
 * output has to be preceded by interrupt(). The class takes no lock, so its calls have to come one
 * at a time.
 */
#include "cli/progress.h"

#include "cli/terminal.h"
#include "link/ports.h"
#include "report/duration_text.h"

#include <QStringList>

#include <algorithm>

namespace {

constexpr int kBarWidth = 24;
// Redrawing more often than this only costs time on a slow terminal.
constexpr qint64 kRedrawIntervalMs = 100;

// A total of 0 counts as complete, which also avoids dividing by zero. The result is rounded down
// (37 of 400 gives 9), so 100 appears only once done has reached total.
int percent_of(quint64 done, quint64 total) {
    return total == 0 ? 100 : static_cast<int>(done * 100 / total);
}

} // namespace

// Splits each key at its last space and compares the ports first, by port_name_less; the rest,
// such as " acc" against " mag", decides only between keys of one port, as plain text.
bool ProgressRenderer::JobOrder::operator()(const QString &a, const QString &b) const {
    const int a_at = a.lastIndexOf(QLatin1Char(' '));
    const int b_at = b.lastIndexOf(QLatin1Char(' '));
    const QString a_port = a.left(a_at);
    const QString b_port = b.left(b_at);
    if (a_port != b_port) {
        return port_name_less(a_port, b_port);
    }
    return a.mid(a_at) < b.mid(b_at);
}

ProgressRenderer::ProgressRenderer(std::FILE *out, bool terminal, Clock clock)
    : m_out(out), m_terminal(terminal && qgetenv("TERM") != "dumb"), m_clock(std::move(clock)) {
    // Without a clock from the caller, time comes from m_timer. The lambda keeps `this`, which
    // stays valid because the class can be neither copied nor moved.
    if (!m_clock) {
        m_timer.start();
        m_clock = [this] { return m_timer.elapsed(); };
    }
    // The size the terminal reports wins. Failing that, a positive COLUMNS sets the width and
    // leaves the rows at their default.
    int columns = 0;
    int rows = 0;
    if (m_terminal && terminal_size(m_out, columns, rows)) {
        set_terminal_size(columns, rows);
    } else if (const int given = qEnvironmentVariableIntValue("COLUMNS"); given > 0) {
        set_terminal_size(given, m_rows);
    }
}

void ProgressRenderer::set_terminal_size(int columns, int rows) {
    // The lower limits keep redraw() workable: with 3 rows it has room for 2 lines, one job and
    // the "... and N more" line.
    m_columns = std::max(columns, 20);
    m_rows = std::max(rows, 3);
}

ProgressRenderer::~ProgressRenderer() {
    interrupt();
}

QString ProgressRenderer::duration_text(qint64 seconds) {
    return ::duration_text(seconds);
}

QString ProgressRenderer::rate_text(double bytes_per_second) {
    return QString::asprintf("%.1f MiB/s", bytes_per_second / (1024.0 * 1024.0));
}

void ProgressRenderer::started(const QString &job, const QString &label, quint64 total_blocks,
                               quint64 already) {
    Job &entry = m_jobs[job];
    // A key used again starts from scratch. This also drops a text left by told(), which
    // live_line() would otherwise show instead of the bar.
    entry = Job();
    entry.label = label;
    entry.total = total_blocks;
    entry.already = std::min(already, total_blocks);
    entry.done = entry.already;
    entry.started_ms = m_clock();
    if (m_terminal) {
        m_last_draw_ms = -1;
        redraw();
    } else {
        print_plain(entry);
    }
}

void ProgressRenderer::advanced(const QString &job, quint64 blocks_done, qint64 bytes) {
    const auto found = m_jobs.find(job);
    if (found == m_jobs.end()) {
        return;
    }
    Job &entry = found->second;
    entry.done = entry.already + blocks_done;
    entry.bytes = bytes;
    if (m_terminal) {
        const qint64 now = m_clock();
        // The last block is drawn even within the interval, so the line does not stop short of the
        // full count.
        if (m_last_draw_ms < 0 || now - m_last_draw_ms >= kRedrawIntervalMs ||
            entry.done == entry.total) {
            redraw();
        }
    } else {
        print_plain(entry);
    }
}

void ProgressRenderer::told(const QString &job, const QString &text) {
    // Creates the entry if started() was not called for this job. The text then replaces the bar
    // until finished() or a new started().
    Job &entry = m_jobs[job];
    entry.text = text;
    const qint64 now = m_clock();
    if (m_terminal) {
        if (m_last_draw_ms < 0 || now - m_last_draw_ms >= kRedrawIntervalMs) {
            redraw();
        }
        return;
    }
    if (entry.last_plain_ms >= 0 && now - entry.last_plain_ms < kPlainTextIntervalMs) {
        return;
    }
    // print_plain() reads the same time stamp, so a text printed here also holds back the job's
    // next percent line.
    entry.last_plain_ms = now;
    std::fputs((text + QLatin1Char('\n')).toLocal8Bit().constData(), m_out);
    std::fflush(m_out);
}

void ProgressRenderer::finished(const QString &job) {
    const auto found = m_jobs.find(job);
    if (found == m_jobs.end()) {
        return;
    }
    m_jobs.erase(found);
    if (m_terminal) {
        if (m_jobs.empty()) {
            interrupt();
        } else {
            redraw();
        }
    }
}

// The cursor rests on the last live line, so with 3 lines shown this gives "\r" and then 2 lines
// up.
QByteArray ProgressRenderer::to_first_line() const {
    QByteArray text("\r");
    if (m_lines_shown > 1) {
        text += "\033[" + QByteArray::number(m_lines_shown - 1) + 'A';
    }
    return text;
}

void ProgressRenderer::interrupt() {
    if (m_terminal && m_lines_shown > 0) {
        std::fputs((to_first_line() + (m_lines_shown > 1 ? "\033[J" : "\033[K")).constData(),
                   m_out);
        std::fflush(m_out);
        m_lines_shown = 0;
        // A negative time lets the next update draw at once instead of waiting out the interval.
        m_last_draw_ms = -1;
    }
}

QString ProgressRenderer::live_line(const Job &job) const {
    if (!job.text.isEmpty()) {
        return job.text;
    }
    const double elapsed_s = (m_clock() - job.started_ms) / 1000.0;
    const double rate = elapsed_s > 0 ? job.bytes / elapsed_s : 0.0;
    QString left = QStringLiteral("-:--");
    // The time left rests on this download's own blocks. With 100 of 400 saved before and 200 done
    // after 10 s, a block takes 0.1 s and the other 200 need 20 s; until a first new block arrives
    // it stays "-:--".
    if (job.done > job.already && elapsed_s > 0) {
        const double per_block = elapsed_s / static_cast<double>(job.done - job.already);
        left = duration_text(static_cast<qint64>(per_block * (job.total - job.done) + 0.5));
    }
    QString part = job.label + QLatin1Char(' ');
    const int filled =
        job.total == 0 ? kBarWidth : static_cast<int>(job.done * kBarWidth / job.total);
    part += QLatin1Char('[') + QString(filled, QLatin1Char('#')) +
            QString(kBarWidth - filled, QLatin1Char('.')) + QStringLiteral("] ");
    part += QStringLiteral("%1/%2 blocks, %3, %4 left")
                .arg(job.done)
                .arg(job.total)
                .arg(rate_text(rate), left);
    return part;
}

void ProgressRenderer::redraw() {
    if (m_jobs.empty()) {
        return;
    }
    // A line as wide as the terminal would wrap on some terminals, and moving up would then
    // miss the start; more lines than the screen holds cannot be reached either.
    const int room = m_rows - 1;
    QStringList lines;
    for (const auto &entry : m_jobs) {
        lines.append(live_line(entry.second));
    }
    // The closing line takes a row itself: with 24 rows and 30 jobs, room is 23, so 22 jobs are
    // shown and the last line says "... and 8 more".
    if (lines.size() > room) {
        const int hidden = lines.size() - (room - 1);
        lines = lines.mid(0, room - 1);
        lines.append(QStringLiteral("... and %1 more").arg(hidden));
    }
    QByteArray text = to_first_line();
    for (int i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            text += '\n';
        }
        text += "\033[K" + lines.at(i).left(m_columns - 1).toLocal8Bit();
    }
    // With fewer lines than last time, the old ones below the cursor would stay on the screen, so
    // everything after it is cleared.
    if (lines.size() < m_lines_shown) {
        text += "\033[J";
    }
    std::fputs(text.constData(), m_out);
    std::fflush(m_out);
    m_lines_shown = lines.size();
    m_last_draw_ms = m_clock();
}

void ProgressRenderer::print_plain(Job &job) {
    const int step = percent_of(job.done, job.total) / kPlainStepPercent;
    const qint64 now = m_clock();
    const bool first_or_last = job.last_step < 0 || job.done == job.total;
    // last_step changes only when a line is printed, so a step held back by the time limit is made
    // up for by a later call. The first line passes because last_step is -1, the last because done
    // equals total.
    if (step == job.last_step || (!first_or_last && now - job.last_plain_ms < kPlainIntervalMs)) {
        return;
    }
    job.last_step = step;
    job.last_plain_ms = now;
    const QString line = QStringLiteral("%1: %2/%3 blocks (%4%)\n")
                             .arg(job.label)
                             .arg(job.done)
                             .arg(job.total)
                             .arg(percent_of(job.done, job.total));
    std::fputs(line.toLocal8Bit().constData(), m_out);
    std::fflush(m_out);
}
