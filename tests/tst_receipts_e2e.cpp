// Downloads against the simulated logger and what they leave beside the data file: the receipt
// written at the start, kept up with the blocks saved while the download runs and rewritten at
// every kind of end, a cancel between exchanges, and a continued file that ends up byte for byte
// the file an uninterrupted download writes.
#include "app/download_text.h"
#include "download/custody.h"
#include "download/data_file.h"
#include "download/download.h"
#include "download/receipt.h"
#include "download/saved_blocks.h"
#include "history/logger_history.h"
#include "link/frames.h"
#include "link/serial_io.h"
#include "link/timeouts.h"
#include "support/custody_of.h"
#include "support/download_files.h"
#include "support/fault_injection.h"
#include "support/file_size_limit.h"
#include "support/sim_files.h"
#include "tools/sim/logger_simulator.h"

#include <QCryptographicHash>
#include <QDir>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

using download_files::read_all;
using download_files::write_all;

namespace {

// Enough for a fault in blocks 2 to 5 to leave saved blocks before it and missing ones after it.
// The tables below spell the 6 out, so a change here must be made there too.
constexpr quint32 kWritten = 6;

// One simulated logger with kWritten light blocks and a Documents folder; downloads run in the
// test's own thread, as they run on the link thread in the tool.
class Bench {
public:
    Bench() {
        *m_state.written_blocks(kLight.sensor_bit) = kWritten;
        // Built after the block count is set, since the simulator starts from the state it is
        // given.
        m_sim = std::make_unique<LoggerSimulator>(m_state);
    }

    bool start() { return m_documents.isValid() && m_sim->start(); }
    LoggerSimulator &sim() { return *m_sim; }
    // The state the bench was set up with. A test that has the logger record again must take the
    // new contents from sim().state() instead.
    const SimState &state() const { return m_state; }
    QString folder() const { return m_documents.path(); }

    // Runs one download; `on_message` sees each terminal message as it is said, `on_event` each
    // event as it happens.
    DownloadResult download(DownloadRequest request,
                            const std::function<void(const QString &)> &on_message = {},
                            const std::function<void(const DownloadEvent &)> &on_event = {}) {
        // messages() therefore tells about the latest download alone, which the tests that
        // download twice rely on.
        m_messages.clear();
        QSerialPort port;
        // The port is opened for each download and closed when this method returns, so a second
        // download is a new connection. If it cannot be opened, the caller gets a default result,
        // whose path the tests then find unusable.
        if (!open_port(port, m_sim->device_path()).isEmpty()) {
            return DownloadResult();
        }
        // These three replace whatever the caller set. Tests choose the start block, the cancel
        // flag and the file to continue.
        request.sensor = kLight;
        request.logger_id = 298;
        request.documents_folder = folder();
        return read_log_data(
            port, request,
            [&](const DownloadEvent &event) {
                // The event is passed on before its messages, so a fault set up in on_event is in
                // place by the time on_message sees the text.
                if (on_event) {
                    on_event(event);
                }
                for (const QString &text : download_terminal_lines(event)) {
                    m_messages.append(text);
                    if (on_message) {
                        on_message(text);
                    }
                }
            },
            nullptr);
    }

    QStringList messages() const { return m_messages; }

    // How many of the light blocks the logger holds now the folder holds, by the rule every front
    // end asks; -1 when no judgement came.
    qint64 saved_blocks() const {
        // One snapshot serves both the count and the contents of the blocks, so the two cannot
        // disagree. It comes from the simulator because a test may have changed the logger since
        // the bench was set up.
        const SimState state = m_sim->state();
        const std::optional<Custody> custody =
            custody_of(folder(), 298, kLight, state.written_blocks_of(kLight.sensor_bit),
                       [&state](qint64 block) { return sim_block(kLight, state, block); });
        return custody ? custody->blocks_saved() : -1;
    }

private:
    SimState m_state;
    std::unique_ptr<LoggerSimulator> m_sim;
    QTemporaryDir m_documents;
    QStringList m_messages;
};

// The read timeout of this process for the length of a test.
class ReadTimeout {
public:
    explicit ReadTimeout(int ms) { set_read_timeout_ms(ms); }
    // Runs on every way out of the test, also when a failed QVERIFY returns early, so the long
    // timeout does not leak into the next test.
    ~ReadTimeout() { set_read_timeout_ms(0); }
    // A copy would reset the timeout when it is destroyed, while the original is still meant to
    // hold it.
    ReadTimeout(const ReadTimeout &) = delete;
    ReadTimeout &operator=(const ReadTimeout &) = delete;
};

// Works on the finished bytes, apart from the hash that the download keeps as it goes, so a
// comparison of the two means something.
QString sha256_of(const QByteArray &bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

} // namespace

// Each test makes its own Bench, so faults, blocks and files do not carry over. The usual course
// is to set faults, download, then judge the result three ways: the DownloadResult, the receipt
// loaded from disk and the bytes of the data file.
class TestReceiptsE2e : public QObject {
    Q_OBJECT

private slots:
    void every_end_rewrites_the_receipt_data();
    void every_end_rewrites_the_receipt();
    void receipt_is_there_while_the_download_runs();
    void receipt_vouches_for_the_blocks_saved_while_the_logger_stalls();
    void cancel_stops_between_exchanges();
    void continued_file_equals_an_uninterrupted_one_data();
    void continued_file_equals_an_uninterrupted_one();
    void changed_file_is_not_continued_data();
    void changed_file_is_not_continued();
    void continue_asks_the_logger_first_data();
    void continue_asks_the_logger_first();
};

// The fault is a word, followed for some by the block it strikes. Blocks before that one are
// saved, so "crc 3" gives 2 saved and block 3 as the failed one.
void TestReceiptsE2e::every_end_rewrites_the_receipt_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("start_block");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<int>("saved");
    QTest::addColumn<int>("failed_block"); // 0: null
    QTest::addColumn<int>("on_logger");    // -1: null

    QTest::newRow("complete") << "" << 1 << "complete" << 6 << 0 << 6;
    // Blocks 4, 5 and 6 are saved, so 3. The outcome is complete since all that was asked for
    // came, but the file does not hold the whole recording.
    QTest::newRow("from block 4") << "" << 4 << "complete" << 3 << 0 << 6;
    QTest::newRow("nothing written") << "empty" << 1 << "complete" << 0 << 0 << 0;
    QTest::newRow("CRC error at block 3") << "crc 3" << 1 << "crc_error" << 2 << 3 << 6;
    QTest::newRow("acknowledges differ at block 2") << "uart 2" << 1 << "uart_error" << 1 << 2 << 6;
    QTest::newRow("cable pulled in block 5") << "unplug 5" << 1 << "port_lost" << 4 << 5 << 6;
    // Without an answer the number of blocks is unknown, which the receipt must keep apart from
    // the 0 of an empty logger in the row above.
    QTest::newRow("no answer to the count") << "silent" << 1 << "no_count" << 0 << 0 << -1;
    QTest::newRow("disk full in block 3") << "full 3" << 1 << "disk_error" << 2 << 3 << 6;
}

void TestReceiptsE2e::every_end_rewrites_the_receipt() {
    QFETCH(QString, fault);
    QFETCH(int, start_block);
    QFETCH(QString, outcome);
    QFETCH(int, saved);
    QFETCH(int, failed_block);
    QFETCH(int, on_logger);

    Bench bench;
    QVERIFY(bench.start());
    SimFaults faults;
    // Takes what follows the space: "crc 3" gives 3, and a fault without a number gives 0.
    const int at = fault.section(' ', 1).toInt();
    if (fault == "empty") {
        bench.sim().update_state([](SimState &s) { *s.written_blocks(kLight.sensor_bit) = 0; });
    } else if (fault.startsWith("crc")) {
        faults.bad_crc_block = static_cast<quint32>(at);
    } else if (fault.startsWith("uart")) {
        faults.ack_differs_block = static_cast<quint32>(at);
        faults.ack_differs_times = 3;
    } else if (fault.startsWith("unplug")) {
        faults.unplug_block = static_cast<quint32>(at);
        // The cable goes after part of block 5 has come through, so the test also covers a block
        // that is cut off and must not reach the file.
        faults.unplug_after_bytes = 100;
    } else if (fault == "silent") {
        // Already the first exchange, the count query, gets no answer.
        faults.silent_from_exchange = 1;
    }
    bench.sim().set_faults(faults);
    // Declared out here so that the limit holds through the download and is lifted by the reset
    // below, before the files are read and verified.
    std::unique_ptr<FileSizeLimit> full_disk;
    // For "full 3" the limit is the header plus two and a half blocks: blocks 1 and 2 fit and the
    // write of block 3 fails.
    if (fault.startsWith("full")) {
        // Room for the blocks before and half of this one; a receipt still fits.
        full_disk = std::make_unique<FileSizeLimit>(
            kDataFileHeaderLength + (at - 1) * kLight.block_length + kLight.block_length / 2);
        QVERIFY(full_disk->active());
    }

    DownloadRequest request;
    request.start_block = start_block;
    // The receipt keeps whole seconds. A download begun at 12:00:00.800 is noted as 12:00:00,
    // which would come before a time taken just ahead of it, so a second of slack is allowed.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    const DownloadResult result = bench.download(request);
    full_disk.reset();
    QVERIFY(!result.path.isEmpty());
    // Holds for the full disk too, because the limit applies to each file and the receipt is far
    // smaller than the data.
    QCOMPARE(result.receipt_error, QString());

    const ReceiptReading reading = load_receipt(result.path);
    QVERIFY2(reading.ok(), qPrintable(reading.reason));
    const Receipt &receipt = reading.receipt;
    QCOMPARE(outcome_key(receipt.outcome), outcome);
    QCOMPARE(receipt.logger_id, 298u);
    QCOMPARE(receipt.sensor->code, kLight.code);
    QCOMPARE(receipt.first_block, qint64(start_block));
    QCOMPARE(receipt.blocks_saved, qint64(saved));
    QCOMPARE(receipt.failed_block,
             failed_block == 0 ? std::optional<qint64>() : std::optional<qint64>(failed_block));
    QCOMPARE(receipt.blocks_on_logger,
             on_logger < 0 ? std::optional<quint32>() : std::optional<quint32>(on_logger));
    // complete() asks for more than a complete outcome: the file must also start at block 1, so
    // the download from block 4 does not count.
    QCOMPARE(receipt.complete(), start_block == 1 && outcome == "complete");
    QVERIFY(receipt.started_utc >= before);
    QVERIFY(receipt.finished_utc >= receipt.started_utc);
    QCOMPARE(QString::fromLatin1(receipt.sha256), sha256_of(read_all(result.path)));
    // With 2 blocks saved from block 1 the last is 1 + 2 - 1 = 2. With none saved the last comes
    // before the first, and the file is expected to have no blocks. This also shows that nothing
    // of a failed block stays behind.
    QCOMPARE(read_all(result.path),
             expected_file(kLight, bench.state(), start_block, start_block + saved - 1));
    QVERIFY(verify_data_file(result.path).intact());
    // The receipt handed to the caller and the one on disk must agree, since callers may use
    // either.
    QCOMPARE(*result.receipt, receipt);
}

void TestReceiptsE2e::receipt_is_there_while_the_download_runs() {
    Bench bench;
    QVERIFY(bench.start());
    std::optional<ReceiptReading> during;
    QString path;
    const DownloadResult result = bench.download(DownloadRequest(), [&](const QString &text) {
        // The message comes while the download is under way, and this callback runs inside it, so
        // the receipt is read before the download can end. Testing during first keeps the reading
        // to one.
        if (!during && text.startsWith(QStringLiteral("Loading Light block 3/"))) {
            const QStringList files =
                QDir(bench.folder()).entryList({QStringLiteral("*.bin")}, QDir::Files);
            // The file's name is not known before the download returns, so it is looked up. The
            // receipt ends in .bin.json and does not match the pattern.
            path = files.isEmpty() ? QString() : QDir(bench.folder()).filePath(files.first());
            during = load_receipt(path);
        }
    });
    QVERIFY(during.has_value());
    QCOMPARE(path, result.path);
    // A crash from here on leaves a receipt that says the download never ended.
    QVERIFY2(during->ok(), qPrintable(during->reason));
    QCOMPARE(during->receipt.outcome, ReceiptOutcome::Running);
    QVERIFY(!during->receipt.finished_utc.isValid());
    QCOMPARE(during->receipt.first_block, qint64(1));
    QCOMPARE(load_receipt(result.path).receipt.outcome, ReceiptOutcome::Complete);
}

void TestReceiptsE2e::receipt_vouches_for_the_blocks_saved_while_the_logger_stalls() {
    // Long enough a stall for the receipt to catch up, short of the read's timeout.
    const ReadTimeout patient(6000);
    Bench bench;
    QVERIFY(bench.start());
    SimFaults stall;
    stall.stall_block = 4;
    stall.stall_after_bytes = 100;
    // The times depend on each other: the wait of 4500 ms below gives up before the stall of 5000
    // ms is over, and the stall ends before the read timeout of 6000 ms. Block 4 then arrives late
    // but the download still completes.
    stall.stall_ms = 5000;
    bench.sim().set_faults(stall);

    DownloadResult result;
    // The download blocks its thread, so it runs in one of its own while this one watches the
    // folder. The result belongs to that thread until the join.
    std::thread link([&] { result = bench.download(DownloadRequest()); });
    const QDir folder(bench.folder());
    // Gives an empty path until the data file has been made, so the wait can start before the
    // download has got that far.
    const auto data_path = [&] {
        const QStringList files = folder.entryList({QStringLiteral("*.bin")}, QDir::Files);
        return files.isEmpty() ? QString() : folder.filePath(files.first());
    };
    // Killed now, the tool would leave a receipt that vouches for the three blocks in the file,
    // whole and with their fingerprint, and a continue would ask for block 4 first.
    const bool caught =
        QTest::qWaitFor([&] { return load_receipt(data_path()).receipt.blocks_saved == 3; }, 4500);
    // Both are read before the join, while block 4 is still held up. Later they would show the
    // finished download.
    const Receipt checkpoint = load_receipt(data_path()).receipt;
    const QByteArray during = read_all(data_path());
    // Must come before the first check: a failing QVERIFY returns from the test, and destroying a
    // std::thread that is still joinable ends the whole process.
    link.join();

    QVERIFY(caught);
    QCOMPARE(checkpoint.outcome, ReceiptOutcome::Running);
    QVERIFY(!checkpoint.finished_utc.isValid());
    QCOMPARE(checkpoint.blocks_on_logger, std::optional<quint32>(kWritten));
    QCOMPARE(checkpoint.next_block(), qint64(4));
    // The 100 bytes of block 4 that had arrived are not in the file, which holds whole blocks.
    QCOMPARE(during, expected_file(kLight, bench.state(), 1, 3));
    QCOMPARE(QString::fromLatin1(checkpoint.sha256), sha256_of(during));
    QCOMPARE(result.end, DownloadEnd::Complete);
    QCOMPARE(read_all(result.path), expected_file(kLight, bench.state(), 1, kWritten));
    QCOMPARE(load_receipt(result.path).receipt.blocks_saved, qint64(kWritten));
}

void TestReceiptsE2e::cancel_stops_between_exchanges() {
    Bench bench;
    QVERIFY(bench.start());
    std::atomic_bool cancel{false};
    DownloadRequest request;
    request.cancel = &cancel;
    // Cancel arrives while block 2 is on its way: block 2 is finished and stored, block 3 never
    // asked for.
    const DownloadResult result = bench.download(request, [&](const QString &text) {
        // The slash ends the block number, so that block 2 would not be taken for 20 or later.
        if (text.startsWith(QStringLiteral("Loading Light block 2/"))) {
            cancel = true;
        }
    });

    QCOMPARE(result.end, DownloadEnd::Cancelled);
    QCOMPARE(result.blocks_stored, qint64(2));
    QCOMPARE(read_all(result.path), expected_file(kLight, bench.state(), 1, 2));
    // The closing messages are compared letter for letter, odd spelling included, so a change to
    // the program's texts has to be repeated here.
    const QStringList tail = bench.messages().mid(bench.messages().size() - 3);
    QCOMPARE(tail,
             (QStringList{QStringLiteral("The user stopped the download at block 3/6.\n"),
                          QStringLiteral("End Read Ligth Data with ERRORS. NOT ALL LOG DATA HAS "
                                         "BEEN SAVED\n"),
                          QStringLiteral("Binary Path:\n") + result.path + QStringLiteral("\n")}));
    // Exchanges: the count query's two and one read-block per stored block, none after.
    const QList<QByteArray> frames = bench.sim().transcript();
    QCOMPARE(frames.size(), 2 + 2);
    // Addresses go up by 2 for each block, so block 2 is at the start address + 2. The recorded
    // bytes may go on after the command, hence startsWith.
    QVERIFY(frames.last().startsWith(read_block_frame(kLight.start_address + 2, kLight.data_type)));

    const Receipt receipt = load_receipt(result.path).receipt;
    QCOMPARE(receipt.outcome, ReceiptOutcome::Cancelled);
    QCOMPARE(receipt.blocks_saved, qint64(2));
    // A cancel is no block's failure, so none is named, although the download stopped ahead of
    // block 3.
    QCOMPARE(receipt.failed_block, std::nullopt);
    QCOMPARE(receipt.next_block(), qint64(3));
    QVERIFY(verify_data_file(result.path).intact());
}

void TestReceiptsE2e::continued_file_equals_an_uninterrupted_one_data() {
    QTest::addColumn<QString>("interruption");
    QTest::addColumn<int>("first_block");
    QTest::addColumn<int>("next_block");
    QTest::addColumn<int>("written");

    QTest::newRow("cancelled at block 3") << "cancel" << 1 << 3 << int(kWritten);
    QTest::newRow("CRC error at block 4") << "crc" << 1 << 4 << int(kWritten);
    QTest::newRow("cable pulled in block 2, then a new connection")
        << "unplug" << 1 << 2 << int(kWritten);
    // The file then holds no blocks, so the continue has nothing to compare and begins at block 1.
    QTest::newRow("cancelled before block 1") << "cancel first" << 1 << 1 << int(kWritten);
    // A continue that counted from block 1 instead of the file's first block would fetch 11 on.
    QTest::newRow("started at block 400, CRC error at block 411") << "crc" << 400 << 411 << 413;
}

void TestReceiptsE2e::continued_file_equals_an_uninterrupted_one() {
    QFETCH(QString, interruption);
    QFETCH(int, first_block);
    QFETCH(int, next_block);
    QFETCH(int, written);

    Bench bench;
    bench.sim().update_state([&](SimState &s) { s.written_light = static_cast<quint32>(written); });
    QVERIFY(bench.start());
    // For "cancel first" the flag is set before the download starts, so no block is fetched.
    std::atomic_bool cancel{interruption == "cancel first"};
    DownloadRequest first;
    first.start_block = first_block;
    first.cancel = &cancel;
    SimFaults faults;
    if (interruption == "crc") {
        faults.bad_crc_block = static_cast<quint32>(next_block);
    } else if (interruption == "unplug") {
        faults.unplug_block = static_cast<quint32>(next_block);
        faults.unplug_after_bytes = 300;
    }
    bench.sim().set_faults(faults);
    // The cancel comes while the block before next_block is loading. That one is still stored,
    // which makes next_block the first one missing.
    const DownloadResult interrupted = bench.download(first, [&](const QString &text) {
        if (interruption == "cancel" &&
            text.startsWith(QStringLiteral("Loading Light block %1/").arg(next_block - 1))) {
            cancel = true;
        }
    });
    QVERIFY(ended_with_errors(interrupted.end));

    if (bench.sim().unplugged()) {
        QVERIFY(replug(bench.sim()));
    }
    bench.sim().set_faults(SimFaults());
    // Drops the exchanges of the first download, so that the transcript checked below belongs to
    // the continue.
    bench.sim().clear_transcript();
    // Finds the file from the folder, the logger id and the sensor alone, as after a restart of
    // the tool. Intact means that it may be continued.
    const ContinueChoice choice = continue_choice(bench.folder(), 298, kLight);
    QCOMPARE(choice.state, ContinueChoice::State::Intact);
    QCOMPARE(choice.data_path, interrupted.path);
    QCOMPARE(choice.next_block(), qint64(next_block));

    cancel = false;
    DownloadRequest second;
    second.start_block = static_cast<int>(choice.next_block());
    // With the path, start block and receipt all taken from the choice, the download appends to
    // the old file instead of starting a new one.
    second.continue_path = choice.data_path;
    second.continue_receipt = choice.receipt;
    const DownloadResult continued = bench.download(second);
    QCOMPARE(continued.end, DownloadEnd::Complete);
    QCOMPARE(continued.path, interrupted.path);
    QVERIFY(bench.messages().contains(
        QStringLiteral("Continuing the data file %1 after its block %2.\n")
            .arg(interrupted.path)
            .arg(next_block - 1)));
    // The file's last and first block, and a few from its middle (every block of a short file),
    // are read again to check the logger still holds them, then only the missing blocks are asked
    // for.
    QList<QByteArray> reads;
    const QList<QByteArray> wire = bench.sim().transcript();
    // The first two exchanges are the count query. The rest are cut to 7 bytes, the length of the
    // read command they are compared with.
    for (const QByteArray &frame : wire.mid(2)) {
        reads.append(frame.left(7));
    }
    QList<QByteArray> expected_reads;
    // Block 1 is at the start address and each later one 2 further on: block 411 is at start +
    // 820.
    const auto read_of = [](int block) {
        return read_block_frame(kLight.start_address + static_cast<quint32>(block - 1) * 2,
                                kLight.data_type);
    };
    // Counted from the file's first block: 411 - 400 = 11 blocks held, not 410.
    const qint64 held = next_block - first_block;
    // A short file is compared block by block. A longer one costs a fixed number of reads, its two
    // ends and the middle ones, however long it is.
    const int compared =
        held <= kCompareWholeBelow ? static_cast<int>(held) : 2 + kMiddleBlocksCompared;
    QList<QByteArray> check_reads = reads.mid(0, compared);
    if (held > 0) {
        // Last first, first last, the middle ones between in falling order.
        expected_reads << read_of(next_block - 1);
        // Which middle blocks are picked is not laid down here, so the ones seen are taken over as
        // expected and checked separately below. With one block held the length is -1, which mid
        // takes as up to the end, and nothing follows the single read.
        for (const QByteArray &middle : check_reads.mid(1, compared - 2)) {
            expected_reads << middle;
        }
        // When one block is held it is both last and first, and must be read once, not twice.
        if (held > 1) {
            expected_reads << read_of(first_block);
        }
        // Since the middle reads were copied from the transcript, the comparison further down
        // cannot catch a wrong one. These checks make sure that they are reads and do not repeat
        // either end.
        for (const QByteArray &middle : check_reads.mid(1, compared - 2)) {
            QVERIFY(middle.startsWith(QByteArray(1, 0x6A)));
            QVERIFY(middle != read_of(first_block) && middle != read_of(next_block - 1));
        }
    }
    // A file from a later block is held against the recording its receipt names, by block 1.
    if (next_block > first_block && first_block > 1) {
        expected_reads << read_of(1);
    }
    // The new reads start at the first missing block: 411, 412 and 413 in the row that began at
    // block 400.
    for (int b = next_block; b <= written; ++b) {
        expected_reads << read_of(b);
    }
    // Compares the whole sequence, so a block fetched again, left out or asked for before the
    // checks were done would show.
    QCOMPARE(reads, expected_reads);

    QCOMPARE(read_all(continued.path), expected_file(kLight, bench.state(), first_block, written));
    // Together with the equal paths above this shows that the file was added to and that no second
    // one was begun.
    QCOMPARE(QDir(bench.folder()).entryList({QStringLiteral("*.bin")}, QDir::Files).size(), 1);
    const Receipt receipt = load_receipt(continued.path).receipt;
    QCOMPARE(receipt.complete(), first_block == 1);
    QCOMPARE(receipt.outcome, ReceiptOutcome::Complete);
    QCOMPARE(receipt.first_block, qint64(first_block));
    // Counts the blocks of both downloads: from 400 to 413 that is 413 - 400 + 1 = 14.
    QCOMPARE(receipt.blocks_saved, qint64(written - first_block + 1));
    QCOMPARE(receipt.continued_at, QVector<qint64>{next_block});
    QCOMPARE(receipt.started_utc, load_receipt(interrupted.path).receipt.started_utc);
    QVERIFY(verify_data_file(continued.path).intact());
    QCOMPARE(bench.saved_blocks(), qint64(written - first_block + 1));
}

void TestReceiptsE2e::changed_file_is_not_continued_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("reason");

    QTest::newRow("a byte changed") << "tamper"
                                    << "contents are not the ones that were downloaded";
    QTest::newRow("cut inside a block") << "truncate"
                                        << "bytes long";
    QTest::newRow("removed") << "remove"
                             << "no longer there";
    QTest::newRow("another logger's file") << "other logger"
                                           << "another logger";
}

void TestReceiptsE2e::changed_file_is_not_continued() {
    QFETCH(QString, change);
    QFETCH(QString, reason);

    Bench bench;
    QVERIFY(bench.start());
    SimFaults faults;
    faults.bad_crc_block = 4;
    bench.sim().set_faults(faults);
    DownloadResult interrupted = bench.download(DownloadRequest());
    bench.sim().set_faults(SimFaults());
    // Loaded before the files are changed, so the continue is given the receipt of the file as it
    // was downloaded.
    Receipt receipt = load_receipt(interrupted.path).receipt;
    // As if downloaded the day before: a new file started in the same second would take its name.
    const QString earlier =
        QDir(bench.folder())
            .filePath(QStringLiteral("TalmurMotion298_Light_Data_20240306120000.bin"));
    QVERIFY(QFile::rename(interrupted.path, earlier));
    // The receipt is found by the data file's name, so the two must be renamed together.
    QVERIFY(QFile::rename(receipt_path(interrupted.path), receipt_path(earlier)));
    interrupted.path = earlier;

    const QByteArray bytes = read_all(interrupted.path);
    if (change == "tamper") {
        QByteArray changed = bytes;
        // Inverting all bits makes sure that the byte differs, whatever it was. The length stays
        // the same, so it is the contents that must be found wrong.
        changed[700] = static_cast<char>(~changed.at(700));
        QVERIFY(write_all(interrupted.path, changed));
    } else if (change == "truncate") {
        QVERIFY(write_all(interrupted.path, bytes.left(bytes.size() - 10)));
    } else if (change == "remove") {
        QVERIFY(QFile::remove(interrupted.path));
    } else if (change == "other logger") {
        // Changes just the copy sent with the request. The file on disk is still good but belongs
        // to a different logger than the receipt names.
        receipt.logger_id = 299;
    }
    // Taken after the change, as the state that the refused continue has to leave alone.
    const QByteArray left_behind = read_all(interrupted.path);

    DownloadRequest second;
    second.start_block = 4;
    second.continue_path = interrupted.path;
    second.continue_receipt = receipt;
    const DownloadResult fresh = bench.download(second);

    QVERIFY(fresh.path != interrupted.path);
    // The refusal is not an error of the download: it is told in a message and the download goes
    // on with a new file, so the reason is looked for there.
    const QString said = bench.messages().filter(QStringLiteral("cannot be continued")).join("");
    QVERIFY2(said.startsWith(
                 QStringLiteral("The data file %1 cannot be continued: ").arg(interrupted.path)),
             qPrintable(bench.messages().join("|")));
    QVERIFY2(said.contains(reason), qPrintable(said));
    QVERIFY(said.endsWith(QStringLiteral(". A new file is started.\n")));
    // The new file holds what was asked for from the Start Block; the old one is left as it was.
    QCOMPARE(read_all(fresh.path), expected_file(kLight, bench.state(), 4, kWritten));
    QCOMPARE(load_receipt(fresh.path).receipt.first_block, qint64(4));
    QCOMPARE(read_all(interrupted.path), left_behind);
}

void TestReceiptsE2e::continue_asks_the_logger_first_data() {
    // How the first download of the file went, what the logger did next, how many blocks it
    // then holds, and whether the continue must leave the file for a new one.
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("then");
    QTest::addColumn<int>("blocks_after");
    QTest::addColumn<bool>("new_file");

    QTest::newRow("CRC error at 4, refilled with fewer blocks than the file")
        << "crc"
        << "refill" << 2 << true;
    QTest::newRow("CRC error at 4, refilled with more blocks") << "crc"
                                                               << "refill" << 8 << true;
    QTest::newRow("CRC error at 4, refilled to the same count") << "crc"
                                                                << "refill" << 6 << true;
    QTest::newRow("complete, the logger recorded more since") << "complete"
                                                              << "grow" << 9 << false;
    // The continue then has nothing to fetch: it must end as complete and leave the same 6 blocks
    // in the same file.
    QTest::newRow("complete, nothing new") << "complete"
                                           << "" << 6 << false;
    // The count rises to 9 while the first download is at block 3, and the continue has to end
    // with all 9 blocks in one file.
    QTest::newRow("complete while the logger went on recording") << "recording"
                                                                 << "" << 9 << false;
    QTest::newRow("killed after the receipt of block 2") << "killed"
                                                         << "" << 6 << false;
    QTest::newRow("killed, then refilled") << "killed"
                                           << "refill" << 6 << true;
    QTest::newRow("final receipt unwritable") << "receipt"
                                              << "" << 6 << false;
}

void TestReceiptsE2e::continue_asks_the_logger_first() {
    QFETCH(QString, first);
    QFETCH(QString, then);
    QFETCH(int, blocks_after);
    QFETCH(bool, new_file);

    Bench bench;
    QVERIFY(bench.start());
    SimFaults faults;
    if (first == "crc") {
        faults.bad_crc_block = 4;
    } else if (first == "killed") {
        // Stopping at block 5 leaves four whole blocks in the file, more than the receipt that is
        // put back below admits to.
        faults.bad_crc_block = 5;
    }
    bench.sim().set_faults(faults);
    // Lives outside the callback that fills it, so the limit still holds when the download writes
    // its last receipt.
    std::unique_ptr<FileSizeLimit> disk_full;
    const DownloadResult earlier = bench.download(
        DownloadRequest(),
        [&](const QString &text) {
            if (first == "recording" && text.startsWith(QStringLiteral("Loading Light block 3/"))) {
                bench.sim().update_state([&](SimState &s) { s.written_light = 9; });
            }
        },
        [&](const DownloadEvent &event) {
            // The last block is in the file: all that is written from here on is the receipt.
            if (first == "receipt" && event.kind == DownloadEvent::Kind::BlockStored &&
                event.block == kWritten) {
                disk_full = std::make_unique<FileSizeLimit>(64);
            }
        });
    bench.sim().set_faults(SimFaults());
    if (first == "receipt") {
        // Nothing vouches for the blocks, so nothing may count them as saved.
        QVERIFY(disk_full && disk_full->active());
        disk_full.reset();
        QCOMPARE(earlier.end, DownloadEnd::ReceiptNotWritten);
        QVERIFY(ended_with_errors(earlier.end));
        QVERIFY(earlier.receipt);
        // All 6 blocks are in the file, but without a receipt on disk they count as 0, here as in
        // the history event and the folder's count below.
        QCOMPARE(earlier.receipt->blocks_saved, qint64(0));
        QVERIFY2(bench.messages().join(QString()).contains(
                     QStringLiteral("its receipt %1 could not be written")
                         .arg(receipt_path(earlier.path))),
                 qPrintable(bench.messages().join(QLatin1Char('|'))));
        const HistoryEvent recorded = download_history_event(LoggerModel(), kLight, earlier, 0);
        QVERIFY(recorded.outcome != QLatin1String("complete"));
        QCOMPARE(std::get<DownloadFacts>(recorded.facts).blocks_saved, 0u);
        QCOMPARE(bench.saved_blocks(), qint64(0));
    }
    if (first == "killed") {
        // The receipt of block 2 is the last one that reached the disk; blocks 3 and 4 and half
        // of block 5 were written after it.
        Receipt checkpoint = load_receipt(earlier.path).receipt;
        // Turns the receipt of the failed download into the one a killed tool leaves: still
        // running, with no failed block or end time, and a hash over the header and the first two
        // blocks.
        checkpoint.outcome = ReceiptOutcome::Running;
        checkpoint.failed_block.reset();
        checkpoint.finished_utc = QDateTime();
        checkpoint.blocks_saved = 2;
        checkpoint.sha256 = sha256_of(expected_file(kLight, bench.state(), 1, 2)).toLatin1();
        QVERIFY(save_receipt(earlier.path, checkpoint).isEmpty());
        const QByteArray torn = LoggerSimulator::block_data(
            kLight.sensor_bit, 5, bench.state().seed, kLight.block_length);
        // The file now holds four whole blocks and 300 bytes of the fifth, while its receipt
        // speaks of two. The continue must still accept it and not take the surplus for blocks it
        // has.
        QVERIFY(write_all(earlier.path, read_all(earlier.path) + torn.left(300)));
    }
    if (then == "refill") {
        // Recording again replaces what the logger holds, so the old file is of another recording
        // even when the count is the same. That is why all the refill rows expect a new file.
        bench.sim().update_state([&](SimState &s) {
            s.record_again(kLight.sensor_bit, static_cast<quint32>(blocks_after));
        });
    } else if (then == "grow") {
        // Raises the count and leaves the blocks already recorded as they were, so the old file
        // can be added to.
        bench.sim().update_state(
            [&](SimState &s) { s.written_light = static_cast<quint32>(blocks_after); });
    }
    const QByteArray earlier_bytes = read_all(earlier.path);

    // The folder alone cannot tell that the logger was refilled, so the file counts as intact in
    // all rows. The difference comes out when the download compares blocks with the logger.
    const ContinueChoice choice = continue_choice(bench.folder(), 298, kLight);
    QCOMPARE(choice.state, ContinueChoice::State::Intact);
    QCOMPARE(choice.data_path, earlier.path);
    DownloadRequest request;
    // For a complete file this is the block after the last, 7 of 6, and the logger decides whether
    // there is one.
    request.start_block = static_cast<int>(choice.next_block());
    request.continue_path = choice.data_path;
    request.continue_receipt = choice.receipt;
    const DownloadResult continued = bench.download(request);

    // Taken after the refill or growth, since the expected contents must be those the logger holds
    // now.
    const SimState now = bench.sim().state();
    QVERIFY2(continued.end == DownloadEnd::Complete, qPrintable(bench.messages().join('|')));
    QCOMPARE(read_all(continued.path), expected_file(kLight, now, 1, blocks_after));
    const QString erased_line =
        QStringLiteral("Recorded again since %1: a new file.\n").arg(earlier.path);
    // Checks both ways: the message must appear when a new file is made and must be absent when
    // the old one is continued.
    QCOMPARE(bench.messages().contains(erased_line), new_file);
    if (new_file) {
        QVERIFY(continued.path != earlier.path);
        QCOMPARE(read_all(earlier.path), earlier_bytes);
        // The old file stays as it was, receipt included: it names another recording, so it
        // counts as no copy of what this logger holds (and may be another logger's that reports
        // the same id).
        QVERIFY(!load_receipt(earlier.path).receipt.logger_erased_utc.isValid());
        QVERIFY(!load_receipt(earlier.path).receipt.recording_sha256.isEmpty());
        QVERIFY(load_receipt(earlier.path).receipt.recording_sha256 !=
                load_receipt(continued.path).receipt.recording_sha256);
    } else {
        QCOMPARE(continued.path, earlier.path);
    }
    const Receipt receipt = load_receipt(continued.path).receipt;
    QVERIFY(receipt.complete());
    QCOMPARE(receipt.blocks_on_logger, std::optional<quint32>(blocks_after));
    QVERIFY(verify_data_file(continued.path).intact());
    QCOMPARE(bench.saved_blocks(), qint64(blocks_after));
    // When there are two files, the next continue must pick the one of the present recording and
    // not the older one, which is still in the folder with its receipt.
    QCOMPARE(continue_choice(bench.folder(), 298, kLight).data_path, continued.path);
}

// No window is needed here either, but a QCoreApplication must exist for the serial port and for
// qWaitFor.
QTEST_GUILESS_MAIN(TestReceiptsE2e)
#include "tst_receipts_e2e.moc"
