#pragma once

#include "download/data_file.h"
#include "download/receipt.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

// Appends a download's blocks to its data file, keeps the file's hash and rewrites its receipt,
// on a thread of its own: the link asks the logger for the next block while the last one goes to
// disk. A block counts as saved only once it is in the file.
class BlockWriter final {
public:
    using Clock = std::chrono::steady_clock;

    // What the writer has done so far.
    struct State {
        qint64 saved = 0;      // blocks of this download in the file, in the order pushed
        QString write_error;   // why the block after them could not be written; nothing after it is
        QString receipt_error; // the first receipt that could not be written
    };

    struct Options {
        // Blocks that may wait for the disk before push() waits for room.
        int capacity = 4;
        // A receipt vouches for every block saved up to at most this long ago, so a crash or a
        // kill loses no block that a continue would have to ask for again.
        std::chrono::milliseconds checkpoint_every{2000};
        // When the receipt on disk was written last.
        Clock::time_point last_receipt = Clock::now();
        // Run on the writer's thread before each block is written (tests hold the disk with it).
        std::function<void()> before_write;
    };

    // `file` is open; from here until finish() returns only the writer touches it, and the link
    // thread touches it again only after that. `receipt` is what every receipt says but for
    // blocks_saved and sha256; `blocks_before` the blocks the file held before this download.
    BlockWriter(SensorDataFile &file, const Receipt &receipt, qint64 blocks_before,
                Options options);
    BlockWriter(SensorDataFile &file, const Receipt &receipt, qint64 blocks_before)
        : BlockWriter(file, receipt, blocks_before, Options()) {}
    // Writes what is waiting and stops, without a final receipt, if finish() was not called.
    ~BlockWriter();
    BlockWriter(const BlockWriter &) = delete;
    BlockWriter &operator=(const BlockWriter &) = delete;

    // Queues the next block, waiting while the queue is full. False once a block could not be
    // written: the file ends with the blocks before it, and nothing more is taken.
    bool push(QByteArray block);

    State state() const;
    // Waits until `blocks` are saved, or a block could not be written.
    State wait_until_saved(qint64 blocks) const;
    // Waits until every block pushed is saved, or one could not be written.
    State drain() const;

    // Closes the file once every block pushed is written and writes the final receipt: `receipt`
    // with the blocks saved and the file's SHA-256. Returns it as written; `error` is why it could
    // not be.
    struct Final {
        Receipt receipt;
        QString error;
        // The last receipt that reached the disk, a checkpoint when the final one did not.
        std::optional<Receipt> on_disk;
    };
    Final finish(Receipt receipt);

private:
    void run();
    // Called with the lock held; unlocks it while the receipt is written.
    void write_receipt(std::unique_lock<std::mutex> &lock, Receipt receipt, QString *error);

    SensorDataFile &m_file;
    const qint64 m_blocks_before;
    const Options m_options;

    mutable std::mutex m_mutex;
    // Wakes the writer: a block, or the end.
    std::condition_variable m_work;
    // Wakes whoever waits for the writer: room in the queue, a block saved, an error.
    mutable std::condition_variable m_progress;
    std::deque<QByteArray> m_queue;
    bool m_writing = false; // a block taken off the queue is being written
    bool m_finishing = false;
    bool m_final_wanted = false;
    Receipt m_receipt;
    State m_state;
    qint64 m_vouched = 0; // blocks the receipt on disk counts
    Clock::time_point m_last_receipt;
    Final m_final;

    std::thread m_thread;
};
