// The accelerometer hex dump through the window against the simulated logger: nothing unless the
// user asks, the lines of each transfer when asked, and a reader that does not keep up costs the
// download nothing but the lines it could not take.
#include "download/data_file.h"
#include "download/hex_dump.h"
#include "link/crc16.h"
#include "link/frames.h"
#include "support/gui_fixture.h"
#include "support/pipe.h"
#include "support/sim_files.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <memory>
#include <thread>
#include <unistd.h>

namespace {

// Standard output goes into a pipe while it lives; Qt's messages are held back meanwhile, so
// that only what the tool itself writes there is caught.
class CapturedStdout {
public:
    CapturedStdout() {
        std::fflush(stdout);
        m_saved = ::dup(STDOUT_FILENO);
        ::dup2(m_pipe.write_end(), STDOUT_FILENO);
        m_pipe.close_write();
        m_previous =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    }
    ~CapturedStdout() { restore(); }
    CapturedStdout(const CapturedStdout &) = delete;
    CapturedStdout &operator=(const CapturedStdout &) = delete;

    QByteArray take() {
        restore();
        return m_pipe.read_all();
    }

private:
    void restore() {
        if (m_saved >= 0) {
            std::fflush(stdout);
            ::dup2(m_saved, STDOUT_FILENO);
            ::close(m_saved);
            m_saved = -1;
            qInstallMessageHandler(m_previous);
        }
    }
    Pipe m_pipe;
    int m_saved = -1;
    QtMessageHandler m_previous = nullptr;
};

bool download_running(GUI_C &window) {
    return window.Serial && window.Serial->busy();
}

QByteArray read_file(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The dump of one accelerometer block read at the first attempt, worked out from what the
// logger sends: acknowledge, reply header, data, CRC, attempt number, completion acknowledge.
QByteArray block_lines(const SimState &state, int b) {
    const quint32 length = kAccelerometer.block_length;
    QByteArray ack(kAckLength, '\0');
    ack[0] = 0x06;
    ack[1] = static_cast<char>(OpReadBlock);
    ack[3] = static_cast<char>(length & 0xFF);
    ack[4] = static_cast<char>(length >> 8);
    QByteArray header(1, static_cast<char>(OpReadBlock));
    append_u32_le(header, kAccelerometer.start_address +
                              static_cast<quint32>(b - 1) * sectors_per_block(kAccelerometer));
    append_u16_le(header, kAccelerometer.data_type);
    append_u16_le(header, static_cast<quint16>(length));
    header.append('\0');
    const QByteArray data = LoggerSimulator::block_data(
        kAccelerometer.sensor_bit, static_cast<quint32>(b), state.seed, static_cast<int>(length));
    QByteArray crc;
    append_u16_le(crc, crc16(data));
    return ack.toHex() + '\n' + header.toHex() + '\n' + data.toHex() + '\n' + crc.toHex() +
           "\n0\n" + ack.toHex() + '\n';
}

bool download_accelerometer(GuiFixture &fx) {
    if (!fx.connect_sim() || !fx.click(QStringLiteral("read_acc_data_button"))) {
        return false;
    }
    if (!QTest::qWaitFor([&fx] { return !download_running(fx.window()); }, 30000)) {
        return false;
    }
    return fx.text(QStringLiteral("log_terminal"))
        .contains(QStringLiteral("End Read Acc. Data without errors\n"));
}

} // namespace

class TestDumpE2e : public QObject {
    Q_OBJECT

private slots:
    void window_program_help_names_the_dump();
    void no_dump_unless_asked();
    void dump_of_a_small_download();
    void reader_that_never_reads_costs_only_lines();
};

void TestDumpE2e::window_program_help_names_the_dump() {
    const QString program =
        QFileInfo(QCoreApplication::applicationDirPath() + QStringLiteral("/../talmur-motion"))
            .absoluteFilePath();
    QProcess help;
    help.start(program, {QStringLiteral("--help")});
    QVERIFY(help.waitForFinished(15000));
    QCOMPARE(help.exitCode(), 0);
    const QString usage = QString::fromLocal8Bit(help.readAllStandardOutput());
    QVERIFY2(usage.contains(QLatin1String("--dump")), qPrintable(usage));
    QVERIFY2(usage.contains(QLatin1String("TALMUR_MOTION_DUMP=1")), qPrintable(usage));
}

void TestDumpE2e::no_dump_unless_asked() {
    SimState state;
    state.written_acc = 2;
    GuiFixture fx(state);
    QVERIFY2(fx.ok(), qPrintable(fx.error()));
    QByteArray written;
    bool downloaded = false;
    {
        CapturedStdout out;
        downloaded = download_accelerometer(fx);
        written = out.take();
    }
    QVERIFY(downloaded);
    QCOMPARE(written, QByteArray());
}

void TestDumpE2e::dump_of_a_small_download() {
    SimState state;
    state.written_acc = 3;
    GuiFixture fx(state);
    QVERIFY2(fx.ok(), qPrintable(fx.error()));
    Pipe pipe;
    QVERIFY(pipe.ok());
    QByteArray written;
    std::thread reader([&] { written = pipe.read_all(); });
    {
        HexDump dump(pipe.write_end());
        fx.window().set_hex_dump(&dump);
        const bool downloaded = download_accelerometer(fx);
        fx.window().set_hex_dump(nullptr);
        QVERIFY(downloaded);
    }
    pipe.close_write();
    reader.join();

    QByteArray expected;
    for (int b = 1; b <= 3; ++b) {
        expected += block_lines(state, b);
    }
    QCOMPARE(written.size(), expected.size());
    QVERIFY(written == expected);
}

void TestDumpE2e::reader_that_never_reads_costs_only_lines() {
    SimState state;
    state.written_acc = 16;
    GuiFixture fx(state);
    QVERIFY2(fx.ok(), qPrintable(fx.error()));
    Pipe pipe;
    QVERIFY(pipe.ok());
    // A pipe holds 64 KiB, two blocks' lines; the queue takes about one block more.
    auto dump = std::make_unique<HexDump>(pipe.write_end(), 2 * kAccelerometer.block_length);
    fx.window().set_hex_dump(dump.get());
    QVERIFY(download_accelerometer(fx));
    fx.window().set_hex_dump(nullptr);

    const QStringList files = fx.documents_files(QStringLiteral("*.bin"));
    QCOMPARE(files.size(), 1);
    QCOMPARE(read_file(fx.documents_dir() + QLatin1Char('/') + files.first()),
             expected_file(kAccelerometer, state, 1, 16));
    const qint64 dropped = dump->dropped_blocks();
    QVERIFY2(dropped >= 10, qPrintable(QString::number(dropped)));

    // Once somebody reads, the blocks that were kept arrive whole, and the lines in place of the
    // others add up to the blocks dropped.
    QByteArray written;
    std::thread reader([&] { written = pipe.read_all(); });
    dump.reset();
    pipe.close_write();
    reader.join();
    const QRegularExpression gap(
        QStringLiteral("\\A\\[hex dump: the lines of (\\d+) blocks? were "
                       "dropped; the output was not read fast enough\\]\\z"));
    qint64 counted = 0;
    QByteArray kept;
    QList<QByteArray> lines = written.split('\n');
    QCOMPARE(lines.takeLast(), QByteArray()); // every line ends with a line feed
    for (const QByteArray &line : qAsConst(lines)) {
        const QRegularExpressionMatch match = gap.match(QString::fromLatin1(line));
        if (match.hasMatch()) {
            counted += match.captured(1).toLongLong();
        } else {
            kept += line + '\n';
        }
    }
    QCOMPARE(counted, dropped);
    // The last blocks came when nobody had read for a long while.
    QVERIFY(gap.match(QString::fromLatin1(lines.last())).hasMatch());
    int at = 0;
    for (int b = 1; b <= 16; ++b) {
        const QByteArray block = block_lines(state, b);
        if (kept.mid(at, block.size()) == block) {
            at += block.size();
        }
    }
    QVERIFY(at > 0);
    QCOMPARE(at, kept.size());
}

QTEST_MAIN(TestDumpE2e)
#include "tst_dump_e2e.moc"
