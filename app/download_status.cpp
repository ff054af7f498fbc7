/*
 * Shows a download's progress as a bar, a line of figures and a Cancel button, redrawn at a
 * limited rate. started() resets the counters, progressed() stores the newest figures and either
 * draws them or leaves them to a single-shot timer, and finished() hides the widget. Cancel only
 * emits a signal. While its button is disabled, by a click or by stopping(), progress still moves
 * the bar but no longer rewrites the line.
 */
#include "app/download_status.h"

#include "app/fitting_label.h"
#include "app/window_text.h"
#include "report/duration_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>

#include <algorithm>
#include <climits>

DownloadStatus::DownloadStatus(QWidget *parent, Clock clock)
    : QWidget(parent), m_clock(std::move(clock)), m_bar(new QProgressBar(this)),
      m_text(new FittingLabel(this)), m_cancel(new QPushButton(window_text("Cancel"), this)) {
    setObjectName(QStringLiteral("download_status"));
    m_bar->setObjectName(QStringLiteral("download_progress"));
    m_text->setObjectName(QStringLiteral("download_text"));
    m_cancel->setObjectName(QStringLiteral("download_cancel"));
    // Without a clock from the caller, time is counted from here. Only differences between
    // readings are used, so the starting point does not matter.
    if (!m_clock) {
        m_timer.start();
        m_clock = [this] { return m_timer.elapsed(); };
    }
    m_refresh.setSingleShot(true);
    m_refresh.setInterval(kRefreshMs);
    connect(&m_refresh, &QTimer::timeout, this, [this] { show_progress(); });
    // The line takes the room the status bar has and no more: sized to its text, it widened the
    // whole window when a download started, and every change of it laid the window out anew.
    m_text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_bar->setTextVisible(false);
    // The bar gives way to the line (resizeEvent): its figures say more than its length.
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_bar);
    layout->addWidget(m_text, 1);
    layout->addWidget(m_cancel);
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        // Disabled at once, so a second click cannot ask again; started() enables it for the next
        // download.
        m_cancel->setEnabled(false);
        emit cancel_requested();
    });
    hide();
}

void DownloadStatus::started(const QString &label, qint64 blocks_to_fetch) {
    m_label = label;
    m_total = std::max<qint64>(0, blocks_to_fetch);
    m_done = 0;
    m_bytes = 0;
    m_started_ms = m_clock();
    // With no redraw on record the next progressed() draws without waiting, and a refresh still
    // pending from an earlier download is dropped.
    m_shown_ms.reset();
    m_refresh.stop();
    // The bar counts in blocks; a full accelerometer region still fits an int.
    m_bar->setRange(0, static_cast<int>(std::min<qint64>(m_total, INT_MAX)));
    m_bar->setValue(0);
    m_cancel->setEnabled(true);
    update_text();
    show();
}

void DownloadStatus::progressed(qint64 blocks_done, qint64 bytes) {
    m_done = blocks_done;
    m_bytes = bytes;
    // Say the bar was drawn at 0 ms and blocks arrive at 30 and 60 ms: the first starts the timer,
    // the second only replaces the figures, and the timer draws them at about 130 ms. A block
    // arriving at 100 ms or later draws directly, and show_progress() stops the timer.
    if (!m_shown_ms || m_clock() - *m_shown_ms >= kRefreshMs) {
        show_progress();
    } else if (!m_refresh.isActive()) {
        m_refresh.start();
    }
}

void DownloadStatus::show_progress() {
    m_refresh.stop();
    m_shown_ms = m_clock();
    m_bar->setValue(static_cast<int>(std::min<qint64>(m_done, m_bar->maximum())));
    if (m_cancel->isEnabled()) {
        update_text();
    }
}

void DownloadStatus::stopping() {
    m_cancel->setEnabled(false);
    m_text->set_wordings({window_text("Stopping…")});
    show();
}

void DownloadStatus::finished() {
    m_refresh.stop();
    hide();
    m_text->set_wordings({});
}

void DownloadStatus::resizeEvent(QResizeEvent *event) {
    // A fifth of the widget's width, held between 40 and 160 pixels: 500 pixels give a bar of 100.
    m_bar->setFixedWidth(std::clamp(event->size().width() / 5, 40, 160));
    QWidget::resizeEvent(event);
}

QString DownloadStatus::text() const {
    return m_text->text();
}

QString DownloadStatus::shown_text() const {
    return m_text->shown_text();
}

QString DownloadStatus::duration_text(qint64 seconds) {
    // The leading :: reaches the free function; without it the name would find this member and
    // call itself forever.
    return ::duration_text(seconds);
}

// The rate is the mean since started(). The time left scales the elapsed time by blocks remaining
// over blocks done, and the added 500 ms round it to the nearest second: 40 of 100 blocks after
// 20000 ms give 20000 * 60 / 40 = 30000 ms, so 30 seconds.
void DownloadStatus::update_text() {
    const qint64 elapsed_ms = m_clock() - m_started_ms;
    const double rate = elapsed_ms > 0 ? static_cast<double>(m_bytes) * 1000.0 /
                                             static_cast<double>(elapsed_ms) / (1024.0 * 1024.0)
                                       : 0.0;
    // Until a block has arrived there is nothing to tell the time left from.
    const QString left =
        m_done > 0 ? duration_text((elapsed_ms * (m_total - m_done) / m_done + 500) / 1000)
                   : QStringLiteral("-:--");
    const QString count = QStringLiteral("%1/%2").arg(m_done).arg(m_total);
    const QString speed = window_text("%1 MiB/s").arg(rate, 0, 'f', 1);
    const QString time_left = window_text("%1 left").arg(left);
    // Each wording gives up something more: first the word "blocks", then the speed, then the
    // label together with the word "left".
    m_text->set_wordings({
        window_text("%1 %2 blocks · %3 · %4").arg(m_label, count, speed, time_left),
        window_text("%1 %2 · %3 · %4").arg(m_label, count, speed, time_left),
        window_text("%1 %2 · %3").arg(m_label, count, time_left),
        window_text("%1 · %2").arg(count, left),
    });
}
