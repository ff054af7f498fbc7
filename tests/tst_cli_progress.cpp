// How the command-line tool shows a running download on standard error: a live line on a
// terminal, plain lines every few percent anywhere else; and what counts as a terminal.
#include "cli/progress.h"
#include "cli/terminal.h"

#include <QTemporaryFile>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

// A FILE* whose text the test can read back.
class MemoryStream {
public:
    // Members are set up in the order they are declared, so m_buffer and m_size get their null and
    // zero before open_memstream() is handed their addresses. Moving m_file above them would undo
    // that.
    MemoryStream() : m_file(open_memstream(&m_buffer, &m_size)) {}
    ~MemoryStream() {
        // Close first, then free: closing may still flush text into the buffer and move it, and
        // after that the buffer belongs to the caller.
        std::fclose(m_file);
        std::free(m_buffer);
    }
    // The stream holds the addresses of this object's own members, so a copy would close the same
    // stream and free the same buffer twice.
    MemoryStream(const MemoryStream &) = delete;
    MemoryStream &operator=(const MemoryStream &) = delete;

    std::FILE *file() { return m_file; }
    QString text() {
        // Only a flush or a close brings m_buffer and m_size up to date. The returned string is a
        // copy, so it stays valid when later writes move the buffer.
        std::fflush(m_file);
        return QString::fromUtf8(m_buffer, static_cast<int>(m_size));
    }

private:
    char *m_buffer = nullptr;
    size_t m_size = 0;
    std::FILE *m_file;
};

} // namespace

// The renderer takes its clock as a callable, so these tests step a local count of milliseconds
// instead of waiting. Each slot ending in _data fills the rows for the slot of the same name.
class TestCliProgress : public QObject {
    Q_OBJECT

private slots:
    void plain_lines_every_few_percent_data();
    void plain_lines_every_few_percent();
    void live_line_shows_bar_rate_and_time_left();
    void live_line_is_redrawn_at_most_every_tenth_second();
    void each_logger_has_a_line_of_its_own();
    void more_loggers_than_the_screen_has_lines();
    void dumb_terminal_gets_plain_lines();
    void told_text_shares_the_live_lines_or_prints_every_few_seconds();
    void duration_text_data();
    void duration_text();
    void terminal_data();
    void terminal();
};

void TestCliProgress::plain_lines_every_few_percent_data() {
    QTest::addColumn<quint64>("total");
    QTest::addColumn<quint64>("already"); // saved before: a continued download
    QTest::addColumn<qint64>("ms_per_block");
    QTest::addColumn<QStringList>("expected");

    // Five blocks take 2500 ms. At block 4 two seconds have passed but only 4% was gained, so the
    // line waits for block 5: both the time and the five percent must be reached.
    QTest::newRow("a hundred slow blocks: one line per five")
        << quint64(100) << quint64(0) << qint64(500)
        << QStringList{QStringLiteral("298 Acc.: 0/100 blocks (0%)"),
                       QStringLiteral("298 Acc.: 5/100 blocks (5%)"),
                       QStringLiteral("298 Acc.: 10/100 blocks (10%)"),
                       QStringLiteral("298 Acc.: 15/100 blocks (15%)"),
                       QStringLiteral("298 Acc.: 20/100 blocks (20%)"),
                       QStringLiteral("298 Acc.: 25/100 blocks (25%)"),
                       QStringLiteral("298 Acc.: 30/100 blocks (30%)"),
                       QStringLiteral("298 Acc.: 35/100 blocks (35%)"),
                       QStringLiteral("298 Acc.: 40/100 blocks (40%)"),
                       QStringLiteral("298 Acc.: 45/100 blocks (45%)"),
                       QStringLiteral("298 Acc.: 50/100 blocks (50%)"),
                       QStringLiteral("298 Acc.: 55/100 blocks (55%)"),
                       QStringLiteral("298 Acc.: 60/100 blocks (60%)"),
                       QStringLiteral("298 Acc.: 65/100 blocks (65%)"),
                       QStringLiteral("298 Acc.: 70/100 blocks (70%)"),
                       QStringLiteral("298 Acc.: 75/100 blocks (75%)"),
                       QStringLiteral("298 Acc.: 80/100 blocks (80%)"),
                       QStringLiteral("298 Acc.: 85/100 blocks (85%)"),
                       QStringLiteral("298 Acc.: 90/100 blocks (90%)"),
                       QStringLiteral("298 Acc.: 95/100 blocks (95%)"),
                       QStringLiteral("298 Acc.: 100/100 blocks (100%)")};
    // The whole run lasts 1000 ms, less than the two seconds between lines, so every step in
    // between is held back. The last block is exempt from the wait.
    QTest::newRow("a hundred fast blocks: the first and the last line")
        << quint64(100) << quint64(0) << qint64(10)
        << QStringList{QStringLiteral("298 Acc.: 0/100 blocks (0%)"),
                       QStringLiteral("298 Acc.: 100/100 blocks (100%)")};
    // Block 1 is 33% further but only one second in. Block 2 comes at 2000 ms and is printed, its
    // 66.7% cut down to 66. Block 3 follows after one second and is printed because it is the
    // last.
    QTest::newRow("three blocks a second apart: two seconds between lines")
        << quint64(3) << quint64(0) << qint64(1000)
        << QStringList{QStringLiteral("298 Acc.: 0/3 blocks (0%)"),
                       QStringLiteral("298 Acc.: 2/3 blocks (66%)"),
                       QStringLiteral("298 Acc.: 3/3 blocks (100%)")};
    // Block 91 comes 3000 ms after the start, late enough but only 1% further. The next line is
    // therefore due at 95, five percent above the 90 it began with.
    QTest::newRow("continued: counted against the whole")
        << quint64(100) << quint64(90) << qint64(3000)
        << QStringList{QStringLiteral("298 Acc.: 90/100 blocks (90%)"),
                       QStringLiteral("298 Acc.: 95/100 blocks (95%)"),
                       QStringLiteral("298 Acc.: 100/100 blocks (100%)")};
    // A total of zero reads as 100%, with no division by it. The loop in the test makes no call to
    // advanced() here, so the one line comes from started() alone.
    QTest::newRow("nothing to fetch") << quint64(0) << quint64(0) << qint64(0)
                                      << QStringList{QStringLiteral("298 Acc.: 0/0 blocks (100%)")};
}

void TestCliProgress::plain_lines_every_few_percent() {
    QFETCH(quint64, total);
    QFETCH(quint64, already);
    QFETCH(qint64, ms_per_block);
    QFETCH(QStringList, expected);

    // Declared outside the inner block so that it outlives the renderer, which writes to it. The
    // text is read once the renderer is gone and can add nothing more.
    MemoryStream out;
    {
        qint64 now = 0;
        ProgressRenderer progress(out.file(), false, [&now] { return now; });
        progress.started(QStringLiteral("a"), QStringLiteral("298 Acc."), total, already);
        // `done` counts the blocks of this run only, and the renderer adds those saved before:
        // with 90 already there, done = 5 must show as 95/100.
        for (quint64 done = 1; already + done <= total; ++done) {
            now += ms_per_block;
            progress.advanced(QStringLiteral("a"), done, qint64(done) * 16384);
        }
        progress.finished(QStringLiteral("a"));
    }
    // No terminal control codes may reach a log file.
    QVERIFY(!out.text().contains(QLatin1Char('\r')));
    QVERIFY(!out.text().contains(QLatin1Char('\033')));
    // Each line ends in a newline, so splitting leaves an empty piece at the end, which
    // SkipEmptyParts drops.
    QCOMPARE(out.text().split(QLatin1Char('\n'), Qt::SkipEmptyParts), expected);
}

void TestCliProgress::live_line_shows_bar_rate_and_time_left() {
    MemoryStream out;
    qint64 now = 0;
    ProgressRenderer progress(out.file(), true, [&now] { return now; });
    // Started at time 0, so the clock's 10000 ms below is also the elapsed time the rate is worked
    // out from.
    progress.started(QStringLiteral("a"), QStringLiteral("298 Acc."), 100);
    now = 10000;
    // 41 blocks of 16 KiB in 10 s: 0.0640625 MiB/s; 59 blocks left at 10/41 s each is 14.4 s.
    progress.advanced(QStringLiteral("a"), 41, 41 * 16384);
    const QString text = out.text();
    // Each redraw begins with a carriage return and the code that clears the line, four characters
    // together. Skipping them leaves the text of the last redraw.
    const QString last = text.mid(text.lastIndexOf(QStringLiteral("\r\033[K")) + 4);
    // The bar has 24 cells: 41% of 24 is 9.84, cut down to 9 filled and 15 empty. The rate is
    // rounded to one decimal, so 0.064 shows as 0.1.
    QCOMPARE(last, QStringLiteral("298 Acc. [#########...............] 41/100 blocks, 0.1 MiB/s, "
                                  "0:14 left"));

    progress.finished(QStringLiteral("a"));
    // The line is wiped, so whatever the tool prints next starts on a clean line.
    QVERIFY(out.text().endsWith(QStringLiteral("\r\033[K")));
}

void TestCliProgress::live_line_is_redrawn_at_most_every_tenth_second() {
    MemoryStream out;
    qint64 now = 0;
    ProgressRenderer progress(out.file(), true, [&now] { return now; });
    progress.started(QStringLiteral("a"), QStringLiteral("Temp."), 1000);
    // Every redraw of a single line writes this sequence once, so counting it counts the redraws.
    const auto draws = [&out] { return out.text().count(QStringLiteral("\r\033[K")); };
    const int at_start = draws();
    for (quint64 done = 1; done <= 50; ++done) {
        now += 10; // fifty blocks in half a second
        progress.advanced(QStringLiteral("a"), done, qint64(done) * 1024);
    }
    // Updates come at 10, 20 ... 500 ms, and those at 100, 200, 300, 400 and 500 ms are drawn. The
    // redraw made by started() is subtracted.
    QCOMPARE(draws() - at_start, 5);
    // The last block is always shown, however soon it follows.
    progress.advanced(QStringLiteral("a"), 1000, 1000 * 1024);
    // The clock still stands at 500 ms, so this update breaks the tenth-second limit on purpose.
    // 1000 KiB in half a second is 1.95 MiB/s, shown as 2.0.
    QVERIFY(out.text().endsWith(QStringLiteral("1000/1000 blocks, 2.0 MiB/s, 0:00 left")));
}

void TestCliProgress::each_logger_has_a_line_of_its_own() {
    MemoryStream out;
    qint64 now = 0;
    ProgressRenderer progress(out.file(), true, [&now] { return now; });
    // Fifty columns leave 49 characters for each line. A line that wrapped would take two rows,
    // and moving the cursor up by the number of lines would then stop short.
    progress.set_terminal_size(50, 24);
    // Lines in the order people count ports: ttyUSB2 above ttyUSB10.
    const QString first = QStringLiteral("/dev/ttyUSB2 acc");
    // Comparing character by character would put ttyUSB10 first, since '1' sorts before '2'; the
    // number has to be compared as a whole.
    const QString second = QStringLiteral("/dev/ttyUSB10 acc");
    progress.started(first, QStringLiteral("298 acc"), 10);
    progress.started(second, QStringLiteral("305 acc"), 20);
    now = 1000;
    progress.advanced(second, 5, 5 * 16384);
    // Back up to the first of the two lines, then each redrawn and cut short of the last column.
    QString text = out.text();
    // A carriage return and one step up mark the start of a redraw of two lines, so the last match
    // begins the newest one.
    QString last = text.mid(text.lastIndexOf(QStringLiteral("\r\033[1A")));
    QCOMPARE(last, QStringLiteral("\r\033[1A\033[K298 acc [........................] 0/10 blocks, 0"
                                  "\n\033[K305 acc [######..................] 5/20 blocks, 0"));

    // A finished logger gives up its line; the one left below is wiped.
    progress.finished(first);
    text = out.text();
    last = text.mid(text.lastIndexOf(QStringLiteral("\r\033[1A")));
    // The remaining logger moves up to the first row, and the closing code clears from the cursor
    // to the end of the screen, which removes its old row.
    QCOMPARE(last, QStringLiteral("\r\033[1A\033[K305 acc [######..................] 5/20 blocks, 0"
                                  "\033[J"));
    progress.finished(second);
    QVERIFY(out.text().endsWith(QStringLiteral("\r\033[K")));
}

void TestCliProgress::more_loggers_than_the_screen_has_lines() {
    MemoryStream out;
    ProgressRenderer progress(out.file(), true, [] { return qint64(0); });
    // Of four rows three are used: two loggers and a line that counts the rest. Five jobs
    // therefore give a, b and "3 more", and the redraw climbs two rows.
    progress.set_terminal_size(80, 4);
    for (const char *job : {"a", "b", "c", "d", "e"}) {
        progress.started(QString::fromLatin1(job), QString::fromLatin1(job), 10);
    }
    const QString text = out.text();
    // Within a redraw the later lines start with a newline, not a carriage return, so the last
    // carriage return is where the newest redraw begins.
    const QString last = text.mid(text.lastIndexOf(QLatin1Char('\r')));
    QVERIFY2(last.startsWith(QStringLiteral("\r\033[2A\033[Ka [")), qPrintable(last));
    QVERIFY2(last.endsWith(QStringLiteral("\n\033[K... and 3 more")), qPrintable(last));
}

// The renderer is told that it writes to a terminal, yet TERM=dumb must win, as such a terminal
// can't carry out the control codes.
void TestCliProgress::dumb_terminal_gets_plain_lines() {
    MemoryStream out;
    const QByteArray term = qgetenv("TERM");
    // Set before the renderer is built and put back after it is gone, so it sees "dumb" whenever
    // it looks.
    qputenv("TERM", "dumb");
    {
        ProgressRenderer progress(out.file(), true, [] { return qint64(0); });
        progress.started(QStringLiteral("a"), QStringLiteral("298 acc"), 20);
        progress.advanced(QStringLiteral("a"), 1, 16384);
        // The clock stands still, so block 1 prints nothing although it is 5% of the total. Block
        // 20 is printed as the last one.
        progress.advanced(QStringLiteral("a"), 20, 20 * 16384);
        progress.finished(QStringLiteral("a"));
    }
    // Put back before the checks, because a failing QVERIFY leaves the function at once and later
    // tests would inherit "dumb".
    qputenv("TERM", term);
    QVERIFY(!out.text().contains(QLatin1Char('\033')));
    QCOMPARE(out.text(),
             QStringLiteral("298 acc: 0/20 blocks (0%)\n298 acc: 20/20 blocks (100%)\n"));
}

void TestCliProgress::told_text_shares_the_live_lines_or_prints_every_few_seconds() {
    const QString checking = QStringLiteral("checking the saved files of 501: 1.2 of 3.4 GiB");
    {
        // A terminal: the text is a live line beside a download's, and goes with finished().
        MemoryStream out;
        qint64 now = 0;
        ProgressRenderer progress(out.file(), true, [&now] { return now; });
        progress.started(QStringLiteral("/dev/ttyUSB0 acc"), QStringLiteral("298 Acc."), 100);
        now = 200;
        // The key decides the row, not the text: '~' comes after '/' in ASCII, and the check below
        // expects this line under the download's.
        progress.told(QStringLiteral("~ checking"), checking);
        const QString drawn = out.text();
        QVERIFY2(drawn.endsWith(QStringLiteral("\n\033[K") + checking), qPrintable(drawn));
        QVERIFY(drawn.contains(QStringLiteral("298 Acc. [")));
        progress.finished(QStringLiteral("~ checking"));
        // Looks only at what was written after the snapshot, since the stream keeps everything
        // drawn before.
        QVERIFY(!out.text().mid(drawn.size()).contains(checking));
    }
    {
        // A log: one line every few seconds, however often it is told.
        MemoryStream out;
        qint64 now = 0;
        ProgressRenderer progress(out.file(), false, [&now] { return now; });
        for (int i = 0; i < 70; ++i) {
            progress.told(QStringLiteral("~ checking"), checking);
            now += 100;
        }
        QVERIFY(!out.text().contains(QLatin1Char('\033')));
        // Told at 0, 100 ... 6900 ms: the first is printed at once, then one per interval. An
        // interval of 3000 ms, for example, would give lines at 0, 3000 and 6000, and 7000/3000 +
        // 1 is 3.
        QCOMPARE(out.text().count(checking),
                 int(7000 / ProgressRenderer::kPlainTextIntervalMs) + 1);
    }
}

void TestCliProgress::duration_text_data() {
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("expected");
    QTest::newRow("nothing left") << qint64(0) << "0:00";
    QTest::newRow("seconds") << qint64(42) << "0:42";
    QTest::newRow("minutes") << qint64(754) << "12:34";
    // 3723 is 3600 + 2 * 60 + 3. Hours appear only when there are some, and the minutes are then
    // padded to two digits.
    QTest::newRow("an hour and more") << qint64(3723) << "1:02:03";
    QTest::newRow("negative is none") << qint64(-5) << "0:00";
}

void TestCliProgress::duration_text() {
    QFETCH(qint64, seconds);
    QFETCH(QString, expected);
    QCOMPARE(ProgressRenderer::duration_text(seconds), expected);
}

void TestCliProgress::terminal_data() {
    QTest::addColumn<QString>("stream");
    QTest::addColumn<bool>("expected");

    QTest::newRow("a terminal") << "terminal" << true;
    QTest::newRow("a pipe") << "pipe" << false;
    QTest::newRow("a file") << "file" << false;
    // The null device is a character device, as a terminal is, so looking at the kind of file
    // alone would take it for one.
    QTest::newRow("the null device, as in > /dev/null") << "null" << false;
    QTest::newRow("no stream") << "none" << false;
}

void TestCliProgress::terminal() {
    QFETCH(QString, stream);
    QFETCH(bool, expected);

    std::FILE *file = nullptr;
    int other_end = -1;
    // Lives until the end of the function, because the file is deleted with this object.
    QTemporaryFile temporary;
    if (stream == QLatin1String("terminal")) {
        // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test
        // process.
        other_end = ::posix_openpt(O_RDWR | O_NOCTTY);
        QVERIFY(other_end >= 0);
        // The other side of the pair can be opened by name only after it has been granted and
        // unlocked.
        QVERIFY(::grantpt(other_end) == 0 && ::unlockpt(other_end) == 0);
        file = std::fopen(::ptsname(other_end), "w");
    } else if (stream == QLatin1String("pipe")) {
        int ends[2];
        QVERIFY(::pipe(ends) == 0);
        other_end = ends[0];
        file = ::fdopen(ends[1], "w");
    } else if (stream == QLatin1String("file")) {
        QVERIFY(temporary.open());
        file = std::fopen(QFile::encodeName(temporary.fileName()).constData(), "w");
    } else if (stream == QLatin1String("null")) {
        file = std::fopen("/dev/null", "w");
    }
    if (stream != QLatin1String("none")) {
        QVERIFY(file != nullptr);
    }
    // The answer is kept and compared only after everything is closed, since a failing QCOMPARE
    // returns at once and would leave the descriptors open. For "none" the stream passed here is
    // null.
    const bool answer = is_terminal(file);
    if (file != nullptr) {
        std::fclose(file);
    }
    if (other_end >= 0) {
        ::close(other_end);
    }
    QCOMPARE(answer, expected);
}

QTEST_APPLESS_MAIN(TestCliProgress)
#include "tst_cli_progress.moc"
