// A download's writer stage: blocks reach the file whole and in order while a slow disk holds the
// link back, a block that cannot be written stops it with the blocks before it kept, and the
// receipt vouches for what is in the file without waiting for another block.
#include "download/block_writer.h"
#include "support/download_files.h"
#include "support/file_size_limit.h"

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

using download_files::block_bytes;
using download_files::read_all;

namespace {

constexpr quint32 kLoggerId = 298;

// Holds the writer before its first block until the test opens it.
class DiskGate {
public:
    void open() {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_open = true;
        }
        m_opened.notify_all();
    }
    void wait() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_opened.wait(lock, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_opened;
    bool m_open = false;
};

// A light data file as a download hands it to the writer: created, `blocks_before` blocks in it
// from an earlier download, and the receipt that says so on disk.
class Download {
public:
    bool start(qint64 blocks_before = 0) {
        if (!m_dir.isValid() || !file.create(m_dir.path(), kLight, kLoggerId).isEmpty()) {
            return false;
        }
        for (qint64 b = 1; b <= blocks_before; ++b) {
            if (!file.append(block_bytes(kLight, b)).isEmpty()) {
                return false;
            }
        }
        receipt.logger_id = kLoggerId;
        receipt.sensor = &kLight;
        receipt.blocks_saved = blocks_before;
        receipt.blocks_on_logger = 100;
        receipt.started_utc = receipt_time_now();
        receipt.tool_version = QStringLiteral("test");
        receipt.sha256 = file.sha256_hex();
        return save_receipt(file.path(), receipt).isEmpty();
    }

    // The header and blocks first..last as the logger numbers them.
    static QByteArray expected(qint64 first, qint64 last) {
        QByteArray bytes = data_file_header(kLight, kLoggerId);
        for (qint64 b = first; b <= last; ++b) {
            bytes += block_bytes(kLight, b);
        }
        return bytes;
    }

    QString path() const { return file.path(); }
    Receipt on_disk() const { return load_receipt(file.path()).receipt; }

    SensorDataFile file;
    Receipt receipt;

private:
    QTemporaryDir m_dir;
};

QByteArray sha256_hex(const QByteArray &bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

} // namespace

class TestBlockWriter : public QObject {
    Q_OBJECT

private slots:
    void slow_disk_holds_the_link_and_loses_nothing_data();
    void slow_disk_holds_the_link_and_loses_nothing();
    void unwritable_block_stops_the_writer();
    void receipt_catches_up_while_no_block_follows_data();
    void receipt_catches_up_while_no_block_follows();
};

void TestBlockWriter::slow_disk_holds_the_link_and_loses_nothing_data() {
    QTest::addColumn<int>("capacity");
    QTest::newRow("one block waiting") << 1;
    QTest::newRow("four blocks waiting") << 4;
}

void TestBlockWriter::slow_disk_holds_the_link_and_loses_nothing() {
    QFETCH(int, capacity);
    constexpr int kBlocks = 24;
    Download download;
    QVERIFY(download.start());

    DiskGate gate;
    std::atomic_int pushed{0};
    int written = 0;
    int most_ahead = 0; // blocks pushed beyond the one being written
    BlockWriter::Options options;
    options.capacity = capacity;
    options.before_write = [&] {
        gate.wait();
        ++written;
        most_ahead = std::max(most_ahead, pushed.load() - written);
    };
    BlockWriter writer(download.file, download.receipt, 0, options);
    std::thread link([&] {
        for (int b = 1; b <= kBlocks; ++b) {
            if (!writer.push(block_bytes(kLight, b))) {
                return;
            }
            ++pushed;
        }
    });
    // The disk holds the first block: the link gets as far as the queue's room and waits there.
    const bool held = QTest::qWaitFor([&] { return pushed.load() == capacity + 1; });
    gate.open();
    link.join();
    QVERIFY2(held, qPrintable(QString::number(pushed.load())));
    QCOMPARE(pushed.load(), kBlocks);

    const BlockWriter::State state = writer.drain();
    QCOMPARE(state.saved, qint64(kBlocks));
    QCOMPARE(state.write_error, QString());
    QVERIFY2(most_ahead <= capacity, qPrintable(QString::number(most_ahead)));
    const BlockWriter::Final final_receipt = writer.finish(download.receipt);
    QCOMPARE(final_receipt.error, QString());
    QCOMPARE(read_all(download.path()), Download::expected(1, kBlocks));
    QCOMPARE(download.on_disk().blocks_saved, qint64(kBlocks));
    QVERIFY(verify_data_file(download.path()).intact());
}

void TestBlockWriter::unwritable_block_stops_the_writer() {
    Download download;
    QVERIFY(download.start());
    BlockWriter writer(download.file, download.receipt, 0);
    BlockWriter::State state;
    {
        // Room for two blocks and half of the third.
        const FileSizeLimit limit(kDataFileHeaderLength + 2 * kLight.block_length +
                                  kLight.block_length / 2);
        QVERIFY_FILE_SIZE_LIMIT(limit);
        for (int b = 1; b <= 6; ++b) {
            writer.push(block_bytes(kLight, b));
        }
        state = writer.drain();
    }
    QCOMPARE(state.saved, qint64(2));
    QVERIFY(!state.write_error.isEmpty());
    // Nothing is taken after a block that could not be written, or the file would skip it.
    QVERIFY(!writer.push(block_bytes(kLight, 7)));
    QCOMPARE(writer.state().saved, qint64(2));

    Receipt last = download.receipt;
    last.outcome = ReceiptOutcome::DiskError;
    last.failed_block = 3;
    const BlockWriter::Final final_receipt = writer.finish(last);
    QCOMPARE(final_receipt.error, QString());
    QCOMPARE(read_all(download.path()), Download::expected(1, 2));
    const Receipt on_disk = download.on_disk();
    QCOMPARE(on_disk, final_receipt.receipt);
    QCOMPARE(on_disk.blocks_saved, qint64(2));
    QCOMPARE(on_disk.outcome, ReceiptOutcome::DiskError);
    QVERIFY(verify_data_file(download.path()).intact());
}

void TestBlockWriter::receipt_catches_up_while_no_block_follows_data() {
    QTest::addColumn<int>("blocks_before");
    QTest::newRow("new file") << 0;
    QTest::newRow("file continued after block 4") << 4;
}

void TestBlockWriter::receipt_catches_up_while_no_block_follows() {
    QFETCH(int, blocks_before);
    Download download;
    QVERIFY(download.start(blocks_before));
    BlockWriter::Options options;
    options.checkpoint_every = std::chrono::milliseconds(100);
    BlockWriter writer(download.file, download.receipt, blocks_before, options);

    // A crash at any moment from here leaves a receipt that a continue can trust: it never counts
    // a block that is not in the file, and it counts the blocks saved before the link went quiet.
    for (const int last : {blocks_before + 3, blocks_before + 5}) {
        for (int b = static_cast<int>(download.on_disk().next_block()); b <= last; ++b) {
            QVERIFY(writer.push(block_bytes(kLight, b)));
        }
        QTRY_COMPARE(download.on_disk().blocks_saved, qint64(last));
        const Receipt checkpoint = download.on_disk();
        QCOMPARE(checkpoint.outcome, ReceiptOutcome::Running);
        QVERIFY(!checkpoint.finished_utc.isValid());
        QCOMPARE(checkpoint.first_block, qint64(1));
        QCOMPARE(checkpoint.sha256, sha256_hex(Download::expected(1, last)));
        QVERIFY(verify_data_file(download.path()).intact());
    }
    Receipt last = download.receipt;
    last.outcome = ReceiptOutcome::Complete;
    QCOMPARE(writer.finish(last).error, QString());
    QCOMPARE(download.on_disk().blocks_saved, qint64(blocks_before + 5));
}

QTEST_GUILESS_MAIN(TestBlockWriter)
#include "tst_block_writer.moc"
