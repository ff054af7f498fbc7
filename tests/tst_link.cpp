// The byte level: CRC, frames, and the read semantics of the port, exercised on a real
// pseudo-terminal opened exactly as a COM port is.
#include "link/crc16.h"
#include "link/frames.h"
#include "link/serial_io.h"
#include "link/serial_link.h"
#include "link/timeouts.h"
#include "support/hex.h"

#include <QElapsedTimer>
#include <QSemaphore>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The far end of a pty, driven directly by the test.
class PtyPeer {
public:
    // Failure throws nothing: whichever step fails, at least one descriptor stays at -1 and ok()
    // returns false, so a test checks ok() before it uses path().
    PtyPeer() {
        m_master = posix_openpt(O_RDWR | O_NOCTTY);
        // The slave side cannot be opened until grantpt() and unlockpt() have both succeeded. If
        // either fails, the master stays open and the destructor closes it.
        if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0) {
            return;
        }
        m_path = QString::fromLocal8Bit(ptsname(m_master));
        termios raw{};
        tcgetattr(m_master, &raw);
        // Raw mode switches off echo, line buffering and newline translation. Without it the
        // terminal layer would hold bytes back until a newline, or alter frame bytes that happen
        // to equal control characters.
        cfmakeraw(&raw);
        tcsetattr(m_master, TCSANOW, &raw);
        // Keeping a slave descriptor open stops the master from seeing a hang-up between opens.
        m_slave = ::open(m_path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
        tcgetattr(m_slave, &raw);
        cfmakeraw(&raw);
        tcsetattr(m_slave, TCSANOW, &raw);
    }
    ~PtyPeer() {
        unplug();
        if (m_slave >= 0) {
            ::close(m_slave);
        }
    }
    // The object owns two raw descriptors. A copy would close the same numbers a second time,
    // perhaps after the system had given them to another file.
    PtyPeer(const PtyPeer &) = delete;
    PtyPeer &operator=(const PtyPeer &) = delete;

    QString path() const { return m_path; }
    bool ok() const { return m_master >= 0 && m_slave >= 0; }

    // write() may accept only part of the buffer, so the loop continues from what was taken. An
    // error ends it silently; the test then notices through the bytes that fail to arrive.
    void send(const QByteArray &bytes) {
        qint64 done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(m_master, bytes.constData() + done, bytes.size() - done);
            if (n <= 0) {
                return;
            }
            done += n;
        }
    }

    // Collects bytes until at least n have come or 5 seconds have passed, and returns what it has
    // either way. The result can be shorter than n after a timeout, or longer, since one read
    // takes up to 256 bytes: with n = 7 and 10 bytes waiting it returns 10.
    QByteArray receive(int n) {
        QByteArray data;
        QElapsedTimer timer;
        timer.start();
        while (data.size() < n && timer.elapsed() < 5000) {
            char buffer[256];
            const int flags = fcntl(m_master, F_GETFL);
            // The master is non-blocking just for this read, so a silent port cannot hold the loop
            // past its deadline. The old flags are put back afterwards because send() relies on
            // writes that block.
            fcntl(m_master, F_SETFL, flags | O_NONBLOCK);
            const ssize_t got = ::read(m_master, buffer, sizeof buffer);
            fcntl(m_master, F_SETFL, flags);
            if (got > 0) {
                data.append(buffer, static_cast<int>(got));
            } else {
                // Nothing to read yet and a read error are handled alike: pause briefly and retry
                // until the deadline.
                QThread::msleep(5);
            }
        }
        return data;
    }

    // Closing the master is what hangs up the port that the code under test has open. Both
    // descriptors go back to -1, so a second call, such as the destructor's after a test has
    // unplugged, closes nothing twice.
    void unplug() {
        if (m_master >= 0) {
            ::close(m_master);
            m_master = -1;
        }
        if (m_slave >= 0) {
            ::close(m_slave);
            m_slave = -1;
        }
    }

private:
    // -1 marks a descriptor as not open; ok() and unplug() both depend on it.
    int m_master = -1;
    int m_slave = -1;
    QString m_path;
};

} // namespace

class tst_link : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void crc_data();
    void crc();
    void crc_of_absent_buffer_is_zero();
    void frames_data();
    void frames();
    void ack_fields_data();
    void ack_fields();

    void read_returns_as_soon_as_all_bytes_arrived();
    void read_returns_partial_data_after_timeout();
    void read_from_silent_peer_is_empty_after_timeout();
    void shortened_timeout_applies_to_every_read();
    void flush_discards_waiting_bytes_without_waiting();
    void flush_leaves_no_false_read_error();
    void write_reaches_peer();

    void open_failure_names_the_reason();
    void exchanges_run_on_the_link_thread();
    void commands_are_refused_while_a_job_holds_the_port();
    void unplug_is_reported_as_port_failure();
    void check_port_tells_only_of_a_port_gone();
    void port_that_never_drains_is_a_port_failure();
};

void tst_link::initTestCase() {
    // This suite proves the product's own read timeout, so it runs without the test runs'
    // shortened one.
    qunsetenv("TALMUR_MOTION_READ_TIMEOUT_MS");
}

void tst_link::crc_data() {
    QTest::addColumn<QByteArray>("buffer");
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<qint64>("length");
    QTest::addColumn<int>("expected");

    const QByteArray digits("123456789");
    // 0x31C3 is the well-known check value of CRC-16/XMODEM for the ASCII digits 1 to 9.
    QTest::newRow("check value") << digits << qint64(0) << qint64(9) << 0x31C3;
    QTest::newRow("config read payload") << hex("00008000") << qint64(0) << qint64(4) << 0x1B98;
    QTest::newRow("count query acc") << hex("0F05") << qint64(0) << qint64(2) << 0x409B;
    // With no bytes to process the result is the starting value, 0.
    QTest::newRow("empty range") << digits << qint64(3) << qint64(0) << 0;
    // Long buffers and ranges that start off any word boundary: the bulk path must agree with
    // a plain bit-by-bit CRC.
    QByteArray ramp(100, 0);
    for (int i = 0; i < ramp.size(); ++i) {
        ramp[i] = static_cast<char>(i);
    }
    QTest::newRow("100-byte ramp") << ramp << qint64(0) << qint64(100) << 0x029E;
    QTest::newRow("ramp, offset 3, 77 bytes") << ramp << qint64(3) << qint64(77) << 0x806B;
    QTest::newRow("ramp from offset 5 to the end") << ramp << qint64(5) << qint64(95) << 0x4807;
    QByteArray block(16384, 0);
    for (int i = 0; i < block.size(); ++i) {
        // Multiplying by 7, an odd number, makes each run of 256 bytes hold every byte value once:
        // the block starts 3, 10, 17 and wraps from 255 at index 36 to 6 at index 37.
        block[i] = static_cast<char>((i * 7 + 3) & 0xFF);
    }
    QTest::newRow("16 KiB block") << block << qint64(0) << qint64(16384) << 0x6EEA;
    QTest::newRow("16 KiB block, offset 1") << block << qint64(1) << qint64(16383) << 0x5EEA;
    // This row and the next three name ranges that hold no valid bytes. They must give 0 instead
    // of reading outside the buffer; offset 9 is the first position past the nine digits.
    QTest::newRow("empty buffer") << QByteArray() << qint64(0) << qint64(4) << 0;
    QTest::newRow("negative offset") << digits << qint64(-1) << qint64(4) << 0;
    QTest::newRow("negative length") << digits << qint64(0) << qint64(-4) << 0;
    QTest::newRow("offset past the end") << digits << qint64(9) << qint64(4) << 0;
    // A range running past the end covers only the bytes that exist.
    QTest::newRow("range past the end is clamped")
        << QByteArray("xx123456789") << qint64(2) << qint64(100) << 0x31C3;
    // The length does not fit in 32 bits. Cut down to 32 bits, 1 << 40 would become 0 and the CRC
    // 0, so this row also guards the clamping against a narrowing conversion.
    QTest::newRow("length far past the end") << digits << qint64(0) << (qint64(1) << 40) << 0x31C3;
}

void tst_link::crc() {
    QFETCH(QByteArray, buffer);
    QFETCH(qint64, offset);
    QFETCH(qint64, length);
    QFETCH(int, expected);
    QCOMPARE(int(crc16(buffer, offset, length)), expected);
}

void tst_link::crc_of_absent_buffer_is_zero() {
    // A null buffer gives 0 even though the caller claims 10 bytes.
    QCOMPARE(int(crc16(nullptr, 0, 10)), 0);
}

void tst_link::frames_data() {
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QByteArray>("expected");

    // The last two bytes of a handshake are the length, low byte first: 4 becomes 04 00. That
    // length counts the payload of the command without its CRC, so 00008000 goes with 4 and the
    // count query 0F05 with 2.
    QTest::newRow("config read handshake")
        << handshake_frame(OpReadParameters, 0, 4) << hex("65000000000400");
    QTest::newRow("config read command") << command_frame(hex("00008000")) << hex("00008000981B");
    QTest::newRow("count query handshake")
        << handshake_frame(OpReadParameters, 0, 2) << hex("65000000000200");
    // command_frame() appends the CRC low byte first: crc_data() expects 0x409B for 0F05, which
    // goes out as 9B 40.
    QTest::newRow("count query acc") << command_frame(hex("0F05")) << hex("0F059B40");
    QTest::newRow("count query mag") << command_frame(hex("0F06")) << hex("0F06F870");
    QTest::newRow("count query light") << command_frame(hex("0F08")) << hex("0F083691");
    QTest::newRow("count query temp") << command_frame(hex("0F09")) << hex("0F091781");
    QTest::newRow("write handshake")
        << handshake_frame(OpWriteParameters, 0, 20) << hex("66000000001400");
    QTest::newRow("activate") << command_frame(hex("01130101")) << hex("01130101974F");
    QTest::newRow("deactivate") << command_frame(hex("01130100")) << hex("01130100B65F");
    QTest::newRow("set time at 0")
        << command_frame(hex("01050400000000")) << hex("010504000000006672");
    // The time is four bytes, low byte first: 300 is 0x0000012C, hence 2C 01 00 00.
    QTest::newRow("set time at 300")
        << command_frame(hex("0105042C010000")) << hex("0105042C0100002A3D");
    QTest::newRow("read block acc 1") << read_block_frame(2560, 0x0101) << hex("6A000A00000101");
    // Both numbers go out low byte first. 14766592 + 4 is 0x00E15204, sent as 04 52 E1 00, and
    // 0x0801 is sent as 01 08.
    QTest::newRow("read block light 3")
        << read_block_frame(14766592 + 4, 0x0801) << hex("6A0452E1000108");
    QTest::newRow("erase all") << erase_frame(0xFF) << hex("6C0100FF000000");
    QTest::newRow("erase temperature") << erase_frame(0x10) << hex("6C010010000000");
}

void tst_link::frames() {
    QFETCH(QByteArray, frame);
    QFETCH(QByteArray, expected);
    // Comparing spaced hex text makes a failure print both frames byte by byte.
    QCOMPARE(frame.toHex(' '), expected.toHex(' '));
}

void tst_link::ack_fields_data() {
    QTest::addColumn<QByteArray>("ack");
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("succeeded");

    // The data length sits in bytes 3 and 4, counted from 0, low byte first: 23 01 reads as
    // 0x0123. The status is byte 7, where 0 means success.
    QTest::newRow("stream length 0x0123, ok") << hex("0000002301000000") << 0x0123 << true;
    QTest::newRow("failure status") << hex("0000000000000001") << 0 << false;
    QTest::newRow("empty") << QByteArray() << -1 << false;
    // Byte 4 is missing, so there is no whole length field and the result is -1, which differs
    // from a real length of 0.
    QTest::newRow("four bytes") << hex("00000010") << -1 << false;
    // Five bytes are enough for the length, 10 02 giving 0x0210, but the status byte is absent and
    // that counts as failure.
    QTest::newRow("five bytes, no status") << hex("0000001002") << 0x0210 << false;
    QTest::newRow("seven bytes") << hex("00000000000000") << 0 << false;
}

void tst_link::ack_fields() {
    QFETCH(QByteArray, ack);
    QFETCH(int, length);
    QFETCH(bool, succeeded);
    QCOMPARE(ack_data_length(ack), length);
    QCOMPARE(ack_succeeded(ack), succeeded);
}

void tst_link::read_returns_as_soon_as_all_bytes_arrived() {
    PtyPeer peer;
    QVERIFY(peer.ok());
    QSerialPort port;
    // open_port() returns an empty string on success and a reason otherwise, so comparing with
    // QString() prints the reason when the test fails.
    QCOMPARE(open_port(port, peer.path()), QString());
    QCOMPARE(port.baudRate(), 9600);
    QCOMPARE(port.flowControl(), QSerialPort::NoFlowControl);

    // Ten bytes are sent but the first read asks for eight. The two AA bytes must stay available
    // for the second read.
    peer.send(hex("0102030405060708AAAA"));
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(serial_read(8, port).toHex(), QByteArray("0102030405060708"));
    // Well inside the timeout: it did not wait for the timeout once it had its 8 bytes.
    QVERIFY(timer.elapsed() < 1500);
    QCOMPARE(serial_read(2, port).toHex(), QByteArray("aaaa"));
}

void tst_link::read_returns_partial_data_after_timeout() {
    PtyPeer peer;
    QVERIFY(peer.ok());
    QSerialPort port;
    QCOMPARE(open_port(port, peer.path()), QString());
    peer.send(hex("0A0B0C"));
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(serial_read(8, port, 300).toHex(), QByteArray("0a0b0c"));
    // The bound sits 50 ms below the requested 300 ms to allow for timer inaccuracy.
    QVERIFY(timer.elapsed() >= 250);
}

void tst_link::read_from_silent_peer_is_empty_after_timeout() {
    PtyPeer peer;
    QVERIFY(peer.ok());
    QSerialPort port;
    QCOMPARE(open_port(port, peer.path()), QString());
    QElapsedTimer timer;
    timer.start();
    QVERIFY(serial_read(8, port).isEmpty());
    QVERIFY(timer.elapsed() >= 1900);
    // Silence is not a fault of the port: an empty read after the timeout must leave port_failed()
    // false, unlike an unplugged port.
    QVERIFY(!port_failed(port));
}

void tst_link::shortened_timeout_applies_to_every_read() {
    PtyPeer peer;
    QVERIFY(peer.ok());
    QSerialPort port;
    QCOMPARE(open_port(port, peer.path()), QString());

    set_read_timeout_ms(250);
    QElapsedTimer timer;
    timer.start();
    peer.send(hex("0A0B"));
    QCOMPARE(serial_read(8, port).toHex(), QByteArray("0a0b"));
    const qint64 waited = timer.elapsed();
    // Zero brings back the product's timeout, as the last check confirms. It is reset before the
    // checks because a failed QVERIFY2 returns at once and would leave the short timeout to later
    // tests.
    set_read_timeout_ms(0);
    QVERIFY2(waited >= 200 && waited < 1500, qPrintable(QString::number(waited)));
    QCOMPARE(read_timeout_ms(), kProductReadTimeoutMs);
}

void tst_link::flush_leaves_no_false_read_error() {
    PtyPeer peer;
    QVERIFY(peer.ok());
    SerialLink link;
    QCOMPARE(link.open(peer.path()), QString());
    // Bytes arrive while a flush is already queued on the link thread: its event loop learns of
    // both at once, and the flush reads the bytes before the port's notifier would have.
    for (int round = 0; round < 5; ++round) {
        // Sending from inside the exchange keeps the link thread busy while the bytes arrive, so
        // its event loop cannot handle them first.
        QCOMPARE(link.run([&peer](QSerialPort &port) {
            peer.send(QByteArray("stale"));
            // Until the system holds them for the port, without reading them.
            pollfd readable{static_cast<int>(port.handle()), POLLIN, 0};
            ::poll(&readable, 1, read_timeout_ms());
            // A queued call runs only after this exchange returns to the event loop, which is the
            // moment the test wants to provoke. A direct call would flush too early.
            QMetaObject::invokeMethod(
                &port, [&port] { flush(port); }, Qt::QueuedConnection);
        }),
                 SerialLink::Outcome::Done);
        // The error is fetched through run() so that the port is touched only on the thread it
        // lives in.
        QSerialPort::SerialPortError error = QSerialPort::NoError;
        QCOMPARE(link.run([&error](QSerialPort &port) { error = port.error(); }),
                 SerialLink::Outcome::Done);
        QCOMPARE(error, QSerialPort::NoError);
    }
}

void tst_link::flush_discards_waiting_bytes_without_waiting() {
    PtyPeer peer;
    QVERIFY(peer.ok());
    QSerialPort port;
    QCOMPARE(open_port(port, peer.path()), QString());

    QElapsedTimer timer;
    timer.start();
    flush(port);
    // Flushing an empty port must not wait out a read timeout.
    QVERIFY(timer.elapsed() < 1500);

    peer.send(QByteArray("stale"));
    // The stale bytes must have arrived before the flush, or they would come in after it and be
    // read in place of 42. bytesAvailable() covers the case where they are already in the port's
    // buffer, when waitForReadyRead() may report nothing new.
    QTRY_VERIFY(port.waitForReadyRead(10) || port.bytesAvailable() > 0);
    flush(port);
    peer.send(hex("42"));
    QCOMPARE(serial_read(1, port).toHex(), QByteArray("42"));
}

void tst_link::write_reaches_peer() {
    PtyPeer peer;
    QVERIFY(peer.ok());
    QSerialPort port;
    QCOMPARE(open_port(port, peer.path()), QString());
    const QByteArray frame = handshake_frame(OpReadParameters, 0, 4);
    QVERIFY(serial_write(frame, port));
    QCOMPARE(peer.receive(frame.size()).toHex(), frame.toHex());
}

void tst_link::open_failure_names_the_reason() {
    SerialLink link;
    const QString reason = link.open(QStringLiteral("/dev/talmur-no-such-port"));
    QVERIFY(!reason.isEmpty());
    QVERIFY(!link.is_open());
    // After a failed open, run() answers NotOpen.
    QCOMPARE(link.run([](QSerialPort &) {}), SerialLink::Outcome::NotOpen);
}

void tst_link::exchanges_run_on_the_link_thread() {
    PtyPeer peer;
    QVERIFY(peer.ok());
    SerialLink link;
    QCOMPARE(link.open(peer.path()), QString());

    QThread *exchange_thread = nullptr;
    QThread *port_thread = nullptr;
    peer.send(hex("0102030405060708"));
    QByteArray ack;
    // run() returns only once the exchange has finished, so the lambda can fill local variables by
    // reference and the test can read them straight afterwards.
    QCOMPARE(link.run([&](QSerialPort &port) {
        exchange_thread = QThread::currentThread();
        port_thread = port.thread();
        ack = serial_read(8, port);
    }),
             SerialLink::Outcome::Done);
    QVERIFY(exchange_thread != QThread::currentThread());
    // The port must belong to the thread that uses it, because QSerialPort depends on the event
    // handling of its own thread.
    QCOMPARE(port_thread, exchange_thread);
    QCOMPARE(ack.toHex(), QByteArray("0102030405060708"));
}

void tst_link::commands_are_refused_while_a_job_holds_the_port() {
    PtyPeer peer;
    QVERIFY(peer.ok());
    SerialLink link;
    QCOMPARE(link.open(peer.path()), QString());

    // The semaphore starts empty, so the job blocks in acquire() and holds the port until the test
    // releases it.
    QSemaphore release;
    std::atomic<bool> job_ran{false};
    QSignalSpy finished(&link, &SerialLink::job_finished);
    // Unlike run(), start() returns while the job is still going; Done here means only that the
    // job was accepted.
    QCOMPARE(link.start([&](QSerialPort &) {
        release.acquire();
        job_ran = true;
    }),
             SerialLink::Outcome::Done);
    QVERIFY(link.busy());
    bool ran = false;
    QCOMPARE(link.run([&](QSerialPort &) { ran = true; }), SerialLink::Outcome::Busy);
    QCOMPARE(link.start([](QSerialPort &) {}), SerialLink::Outcome::Busy);
    QVERIFY(!ran);

    release.release();
    // QTRY_COMPARE keeps processing events while it waits, which lets the signal from the link
    // thread be delivered.
    QTRY_COMPARE(finished.count(), 1);
    QVERIFY(job_ran);
    QCOMPARE(finished.at(0).at(0).toBool(), false);
    QVERIFY(!link.busy());
    QCOMPARE(link.run([&](QSerialPort &) { ran = true; }), SerialLink::Outcome::Done);
    QVERIFY(ran);
}

void tst_link::unplug_is_reported_as_port_failure() {
    auto peer = std::make_unique<PtyPeer>();
    QVERIFY(peer->ok());
    SerialLink link;
    QCOMPARE(link.open(peer->path()), QString());
    peer->unplug();

    QByteArray got = "untouched";
    QElapsedTimer timer;
    timer.start();
    // The same read that comes back empty from a silent peer must be reported as PortFailed here,
    // since the far end has hung up.
    const auto outcome = link.run([&](QSerialPort &port) { got = serial_read(8, port); });
    QCOMPARE(outcome, SerialLink::Outcome::PortFailed);
    QVERIFY(!link.last_error().isEmpty());
    // A failed port does not hold the window for the read timeout.
    QVERIFY(timer.elapsed() < 1500);
}

// The look between exchanges: silent on a healthy port, even with bytes waiting that it must leave
// to the next exchange, and it tells of a port gone under an idle link.
void tst_link::check_port_tells_only_of_a_port_gone() {
    auto peer = std::make_unique<PtyPeer>();
    QVERIFY(peer->ok());
    SerialLink link;
    QCOMPARE(link.open(peer->path()), QString());
    QSignalSpy gone(&link, &SerialLink::port_gone);

    peer->send(QByteArray("\x06\x07", 2));
    for (int round = 0; round < 3; ++round) {
        link.check_port();
        // Queued behind the look on the link thread: once it ran, the look's answer is posted.
        QCOMPARE(link.run([](QSerialPort &) {}), SerialLink::Outcome::Done);
        // The test runs no event loop here, so a port_gone posted from the link thread would stay
        // undelivered and the count of 0 would prove nothing.
        QCoreApplication::sendPostedEvents();
    }
    QCOMPARE(gone.count(), 0);
    QByteArray waiting;
    // Reading both bytes back in order shows that the three looks consumed nothing.
    QCOMPARE(link.run([&](QSerialPort &port) { waiting = serial_read(2, port); }),
             SerialLink::Outcome::Done);
    QCOMPARE(waiting, QByteArray("\x06\x07", 2));

    peer->unplug();
    link.check_port();
    QTRY_COMPARE(gone.count(), 1);
    const QString reason = gone.first().at(0).toString();
    QVERIFY(!reason.isEmpty());
    QCOMPARE(link.last_error(), reason);
    // The port stays open until its owner closes it.
    QVERIFY(link.is_open());
    link.close();
    // On a closed link the look reports nothing, so the count stays at 1.
    link.check_port();
    QCoreApplication::sendPostedEvents();
    QCOMPARE(gone.count(), 1);
}

void tst_link::port_that_never_drains_is_a_port_failure() {
    // Nobody reads the master: once the pty's buffer is full, nothing more leaves the port.
    PtyPeer peer;
    QVERIFY(peer.ok());
    SerialLink link;
    QCOMPARE(link.open(peer.path()), QString());

    // 1 << 20 is 1048576 bytes, far more than a pty buffers, so the write cannot finish within its
    // 300 ms.
    const QByteArray flood(1 << 20, '\x55');
    // Starting from true means that false can only come from serial_write() itself.
    bool wrote = true;
    QCOMPARE(link.run([&](QSerialPort &port) { wrote = serial_write(flood, port, 300); }),
             SerialLink::Outcome::PortFailed);
    QVERIFY(!wrote);
    QVERIFY(!link.last_error().isEmpty());
    // The port stays failed: the next exchange does not queue more bytes behind the stuck ones.
    bool ran = false;
    // The refusal comes before the exchange is called, which is why ran stays false.
    QCOMPARE(link.run([&](QSerialPort &) { ran = true; }), SerialLink::Outcome::PortFailed);
    QVERIFY(!ran);
}

// No window is needed, but the application object is: queued signals and the QTRY macros depend on
// its event handling.
QTEST_GUILESS_MAIN(tst_link)
#include "tst_link.moc"
