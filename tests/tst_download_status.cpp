/*
 * Tests a download status widget by feeding it block counts and a settable clock, then reading
 * back its text, progress bar and cancel signal. Three of the tests hand the widget a lambda over
 * a local `now`, so elapsed time is whatever the test sets and the rate and time left come out
 * exact. Each download runs from started() through progressed() calls to finished(), and one
 * widget is reused for several downloads to show that nothing carries over. Child widgets are
 * looked up by object name, so those names are part of what is tested.
 */
#include "app/download_status.h"
#include "app/fitting_label.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

class TestDownloadStatus : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs a slot with the one of the same name plus _data, and runs the test once per
    // row on a fresh local widget.
    void text_tells_blocks_rate_and_time_left_data();
    void text_tells_blocks_rate_and_time_left();
    void narrow_status_bar_shows_a_shorter_line_data();
    void narrow_status_bar_shows_a_shorter_line();
    void progress_shows_at_a_bounded_rate_and_always_the_latest();
    void cancel_asks_once_then_shows_stopping();
};

void TestDownloadStatus::text_tells_blocks_rate_and_time_left_data() {
    QTest::addColumn<QString>("label");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<qint64>("done");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<qint64>("elapsed_ms");
    QTest::addColumn<QString>("text");

    QTest::newRow("before the first block")
        << "Acc." << qint64(100) << qint64(0) << qint64(0) << qint64(0)
        << "Acc. 0/100 blocks · 0.0 MiB/s · -:-- left";
    // 41 blocks of 16384 bytes in 0.7 s make about 0.92 MiB/s, and the 59 blocks left at 700/41 ms
    // each need about 1007 ms, shown as 0:01.
    QTest::newRow("accelerometer at 0.9 MiB/s")
        << "Acc." << qint64(100) << qint64(41) << qint64(41 * 16384) << qint64(700)
        << "Acc. 41/100 blocks · 0.9 MiB/s · 0:01 left";
    QTest::newRow("light, minutes left")
        << "Light" << qint64(1000) << qint64(100) << qint64(100 * 1024) << qint64(20000)
        << "Light 100/1000 blocks · 0.0 MiB/s · 3:00 left";
    // One block a second leaves 219900 s, which is 61 hours and 300 s; hours appear only once they
    // are needed, as the 3:00 row shows.
    QTest::newRow("a full region, hours left")
        << "Mag." << qint64(220000) << qint64(100) << qint64(100 * 16384) << qint64(100000)
        << "Mag. 100/220000 blocks · 0.0 MiB/s · 61:05:00 left";
    QTest::newRow("last block saved") << "Temp" << qint64(5) << qint64(5) << qint64(5 * 1024)
                                      << qint64(1000) << "Temp 5/5 blocks · 0.0 MiB/s · 0:00 left";
}

void TestDownloadStatus::text_tells_blocks_rate_and_time_left() {
    QFETCH(QString, label);
    QFETCH(qint64, total);
    QFETCH(qint64, done);
    QFETCH(qint64, bytes);
    QFETCH(qint64, elapsed_ms);
    QFETCH(QString, text);

    // Starting away from zero shows that elapsed time counts from started(), not from the clock's
    // origin.
    qint64 now = 5000;
    DownloadStatus status(nullptr, [&now] { return now; });
    QVERIFY(status.isHidden());
    status.started(label, total);
    QVERIFY(!status.isHidden());
    now += elapsed_ms;
    // The first progress of a download shows without waiting, so the text can be compared right
    // away.
    status.progressed(done, bytes);
    QCOMPARE(status.text(), text);
    auto *bar = status.findChild<QProgressBar *>(QStringLiteral("download_progress"));
    QVERIFY(bar != nullptr);
    QCOMPARE(bar->maximum(), int(total));
    QCOMPARE(bar->value(), int(done));

    status.finished();
    QVERIFY(status.isHidden());
}

void TestDownloadStatus::narrow_status_bar_shows_a_shorter_line_data() {
    QTest::addColumn<int>("width");
    // What the line must still say at that width.
    QTest::addColumn<QString>("kept");
    QTest::newRow("room for everything") << 900 << "Acc. 3178/4300 blocks · 0.9 MiB/s · 0:42 left";
    QTest::newRow("a laptop's window") << 420 << "3178/4300";
    QTest::newRow("beside the clock and Fleet…") << 300 << "3178/4300";
    QTest::newRow("a sliver") << 200 << "…";
}

// The status bar shares its width with the clock's offset and drift and the Fleet… button: the
// line says what fits, never cut off in the middle of a figure, and the whole of it as a tooltip.
void TestDownloadStatus::narrow_status_bar_shows_a_shorter_line() {
    QFETCH(int, width);
    QFETCH(QString, kept);

    qint64 now = 0;
    DownloadStatus status(nullptr, [&now] { return now; });
    status.started(QStringLiteral("Acc."), 4300);
    // Elapsed time is worked back from 42 s left over 1122 blocks: integer division gives 118962
    // ms, which leaves 41999.8 ms, so 0:42 appears only if seconds are rounded, not cut.
    now = 42 * 3178 * 1000 / (4300 - 3178);
    status.progressed(3178, qint64(0.9 * 1024 * 1024 * now / 1000.0));
    status.resize(width, 24);
    status.show();
    // The label gets its real width only once the layout has run, and the measurements below
    // depend on it.
    QCoreApplication::processEvents();

    auto *line = status.findChild<FittingLabel *>(QStringLiteral("download_text"));
    QVERIFY(line);
    const QString whole = status.text();
    QCOMPARE(whole, QStringLiteral("Acc. 3178/4300 blocks · 0.9 MiB/s · 0:42 left"));
    QCOMPARE(line->toolTip(), whole);
    const QString shown = status.shown_text();
    // Measured in the label's own font, so the check holds whatever font the platform picks.
    QVERIFY2(line->fontMetrics().horizontalAdvance(shown) <= line->contentsRect().width(),
             qPrintable(shown));
    QVERIFY2(shown.contains(kept), qPrintable(shown));
}

void TestDownloadStatus::progress_shows_at_a_bounded_rate_and_always_the_latest() {
    qint64 now = 5000;
    DownloadStatus status(nullptr, [&now] { return now; });
    auto *bar = status.findChild<QProgressBar *>(QStringLiteral("download_progress"));
    QVERIFY(bar != nullptr);
    status.started(QStringLiteral("Acc."), 100);

    // The first block shows at once.
    now += 10;
    status.progressed(1, 16384);
    QVERIFY2(status.text().startsWith(QStringLiteral("Acc. 1/100 blocks")),
             qPrintable(status.text()));
    QCOMPARE(bar->value(), 1);

    // Blocks right behind it wait, and the last of them shows without any further block.
    for (qint64 done = 2; done <= 4; ++done) {
        // These blocks come 1 to 3 ms after the first one showed, inside the refresh interval.
        now += 1;
        status.progressed(done, done * 16384);
    }
    QCOMPARE(bar->value(), 1);
    // The injected clock stands still here, so block 4 can only appear through the event loop that
    // this macro keeps running.
    QTRY_VERIFY2(status.text().startsWith(QStringLiteral("Acc. 4/100 blocks")),
                 qPrintable(status.text()));
    QCOMPARE(bar->value(), 4);

    // Once the interval has passed on the clock, a block shows at once again.
    now += DownloadStatus::kRefreshMs;
    status.progressed(5, 5 * 16384);
    QVERIFY2(status.text().startsWith(QStringLiteral("Acc. 5/100 blocks")),
             qPrintable(status.text()));
    QCOMPARE(bar->value(), 5);

    // The next download shows its first block at once, however soon it follows.
    now += 1;
    // Block 6 follows block 5 by 1 ms and is still held back when the download finishes; it must
    // not delay the first Mag. block.
    status.progressed(6, 6 * 16384);
    status.finished();
    status.started(QStringLiteral("Mag."), 50);
    now += 1;
    status.progressed(1, 16384);
    QVERIFY2(status.text().startsWith(QStringLiteral("Mag. 1/50 blocks")),
             qPrintable(status.text()));
    QCOMPARE(bar->value(), 1);
}

void TestDownloadStatus::cancel_asks_once_then_shows_stopping() {
    DownloadStatus status;
    QSignalSpy cancel(&status, &DownloadStatus::cancel_requested);
    status.started(QStringLiteral("Acc."), 10);
    auto *button = status.findChild<QPushButton *>(QStringLiteral("download_cancel"));
    QVERIFY(button != nullptr);
    button->click();
    // The second click must emit nothing, so one download yields a single request.
    button->click();
    QCOMPARE(cancel.count(), 1);

    status.stopping();
    // Blocks may still arrive while the last exchange ends; the text keeps saying why it waits.
    status.progressed(3, 3 * 16384);
    QCOMPARE(status.text(), QStringLiteral("Stopping…"));

    // The next download starts with a working button.
    status.finished();
    status.started(QStringLiteral("Acc."), 10);
    QVERIFY(button->isEnabled());
    button->click();
    // The spy counts across both downloads: one request from each.
    QCOMPARE(cancel.count(), 2);
}

// Supplies main() with an application object, which widgets need before they can be created.
QTEST_MAIN(TestDownloadStatus)
#include "tst_download_status.moc"
