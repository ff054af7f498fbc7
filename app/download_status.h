#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

class FittingLabel;
class QProgressBar;
class QPushButton;

// The running download in the status bar: a bar of blocks saved of blocks to fetch, a line such as
// "Acc. 41/100 blocks · 0.9 MiB/s · 0:42 left" (shorter where the bar is narrow: "Acc. 41/100 ·
// 0:42 left"), and Cancel. Hidden while no download runs, so the
// window looks as it always did.
class DownloadStatus final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DownloadStatus)

public:
    // Milliseconds since some fixed point; tests give their own to check rate and time left.
    using Clock = std::function<qint64()>;

    explicit DownloadStatus(QWidget *parent = nullptr, Clock clock = {});

    // `label` is the sensor's terminal name ("Acc."); the blocks to fetch run from the start block
    // to the last one written.
    void started(const QString &label, qint64 blocks_to_fetch);
    // The first block shows at once; later ones at most every kRefreshMs, the latest always.
    void progressed(qint64 blocks_done, qint64 bytes);
    // Cancel was asked for; the exchange in progress still has to end.
    void stopping();
    void finished();

    // The whole line; the status bar may show it shortened (shown_text()), the tooltip whole.
    QString text() const;
    QString shown_text() const;

    static QString duration_text(qint64 seconds);

    // A fast download stores thousands of blocks a second; redrawing the bar and relaying out
    // the status bar for each cost more than everything else the window did.
    static constexpr int kRefreshMs = 100;

signals:
    void cancel_requested();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void show_progress();
    void update_text();

    Clock m_clock;
    QElapsedTimer m_timer;
    QProgressBar *m_bar;
    FittingLabel *m_text;
    QPushButton *m_cancel;
    QString m_label;
    qint64 m_total = 0;
    qint64 m_done = 0;
    qint64 m_bytes = 0;
    qint64 m_started_ms = 0;
    // When the bar last showed progress; none yet since started().
    std::optional<qint64> m_shown_ms;
    QTimer m_refresh;
};
