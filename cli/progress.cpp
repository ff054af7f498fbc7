#include "cli/progress.h"

#include "report/duration_text.h"

namespace {

constexpr int kBarWidth = 24;
// Redrawing more often than this only costs time on a slow terminal.
constexpr qint64 kRedrawIntervalMs = 100;

int percent_of(quint64 done, quint64 total) {
    return total == 0 ? 100 : static_cast<int>(done * 100 / total);
}

} // namespace

ProgressRenderer::ProgressRenderer(std::FILE *out, bool terminal, Clock clock)
    : m_out(out), m_terminal(terminal), m_clock(std::move(clock)) {
    if (!m_clock) {
        m_timer.start();
        m_clock = [this] { return m_timer.elapsed(); };
    }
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

void ProgressRenderer::started(const QString &job, const QString &label, quint64 total_blocks) {
    Job &entry = m_jobs[job];
    entry = Job();
    entry.label = label;
    entry.total = total_blocks;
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
    entry.done = blocks_done;
    entry.bytes = bytes;
    if (m_terminal) {
        const qint64 now = m_clock();
        if (m_last_draw_ms < 0 || now - m_last_draw_ms >= kRedrawIntervalMs ||
            blocks_done == entry.total) {
            redraw();
        }
    } else {
        print_plain(entry);
    }
}

void ProgressRenderer::finished(const QString &job) {
    const auto found = m_jobs.find(job);
    if (found == m_jobs.end()) {
        return;
    }
    m_jobs.erase(found);
    if (m_terminal) {
        interrupt();
        redraw();
    }
}

void ProgressRenderer::interrupt() {
    if (m_terminal && m_line_shown) {
        std::fputs("\r\033[K", m_out);
        std::fflush(m_out);
        m_line_shown = false;
        m_last_draw_ms = -1;
    }
}

QString ProgressRenderer::live_part(const Job &job, bool alone) const {
    const double elapsed_s = (m_clock() - job.started_ms) / 1000.0;
    const double rate = elapsed_s > 0 ? job.bytes / elapsed_s : 0.0;
    QString left = QStringLiteral("-:--");
    if (job.done > 0 && elapsed_s > 0) {
        const double per_block = elapsed_s / static_cast<double>(job.done);
        left = duration_text(static_cast<qint64>(per_block * (job.total - job.done) + 0.5));
    }
    QString part = job.label + QLatin1Char(' ');
    if (alone) {
        const int filled =
            job.total == 0 ? kBarWidth : static_cast<int>(job.done * kBarWidth / job.total);
        part += QLatin1Char('[') + QString(filled, QLatin1Char('#')) +
                QString(kBarWidth - filled, QLatin1Char('.')) + QStringLiteral("] ");
    }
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
    QString line;
    for (const auto &entry : m_jobs) {
        if (!line.isEmpty()) {
            line += QStringLiteral(" | ");
        }
        line += live_part(entry.second, m_jobs.size() == 1);
    }
    std::fputs("\r\033[K", m_out);
    std::fputs(line.toLocal8Bit().constData(), m_out);
    std::fflush(m_out);
    m_line_shown = true;
    m_last_draw_ms = m_clock();
}

void ProgressRenderer::print_plain(Job &job) {
    const int step = percent_of(job.done, job.total) / kPlainStepPercent;
    if (step == job.last_step) {
        return;
    }
    job.last_step = step;
    const QString line = QStringLiteral("%1: %2/%3 blocks (%4%)\n")
                             .arg(job.label)
                             .arg(job.done)
                             .arg(job.total)
                             .arg(percent_of(job.done, job.total));
    std::fputs(line.toLocal8Bit().constData(), m_out);
    std::fflush(m_out);
}
