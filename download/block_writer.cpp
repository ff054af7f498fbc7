/*
 * Moves blocks from the link's thread to the data file through one bounded queue. push() adds at
 * the back, and run() takes from the front, appends with the mutex released, then counts the
 * block. The queue, flags and state are shared under that mutex, while the file itself is used
 * without it. Setting m_finishing ends the loop only once the queue is empty.
 */
#include "download/block_writer.h"

#include <utility>

BlockWriter::BlockWriter(SensorDataFile &file, const Receipt &receipt, qint64 blocks_before,
                         Options options)
    : m_file(file), m_blocks_before(blocks_before), m_options(std::move(options)),
      m_receipt(receipt), m_last_receipt(m_options.last_receipt) {
    // The thread is started last: everything it reads is in place before it runs.
    m_thread = std::thread(&BlockWriter::run, this);
}

BlockWriter::~BlockWriter() {
    // After finish() the thread is already joined, so nothing is left to do here.
    if (m_thread.joinable()) {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_finishing = true;
        }
        m_work.notify_one();
        m_thread.join();
    }
}

bool BlockWriter::push(QByteArray block) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The disk slower than the wire holds the link here rather than letting blocks pile up.
    m_progress.wait(lock, [this] {
        // A capacity of 0 or less counts as 1; otherwise no queue size could be below it and
        // push() would wait forever.
        return !m_state.write_error.isEmpty() ||
               m_queue.size() < static_cast<size_t>(qMax(1, m_options.capacity));
    });
    if (!m_state.write_error.isEmpty()) {
        return false;
    }
    m_queue.push_back(std::move(block));
    lock.unlock();
    m_work.notify_one();
    return true;
}

BlockWriter::State BlockWriter::state() const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_state;
}

BlockWriter::State BlockWriter::wait_until_saved(qint64 blocks) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    // An idle writer ends the wait too: asking for 5 when only 3 were pushed returns with saved at
    // 3.
    m_progress.wait(lock, [&] {
        return m_state.saved >= blocks || !m_state.write_error.isEmpty() ||
               (m_queue.empty() && !m_writing);
    });
    return m_state;
}

BlockWriter::State BlockWriter::drain() const {
    std::unique_lock<std::mutex> lock(m_mutex);
    // An empty queue is not enough, since the last block leaves it before it is appended.
    m_progress.wait(
        lock, [this] { return !m_state.write_error.isEmpty() || (m_queue.empty() && !m_writing); });
    return m_state;
}

// Call this once: a second join would throw. The join also makes m_final readable without the
// lock.
BlockWriter::Final BlockWriter::finish(Receipt receipt) {
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_receipt = std::move(receipt);
        m_final_wanted = true;
        m_finishing = true;
    }
    m_work.notify_one();
    m_thread.join();
    return m_final;
}

void BlockWriter::write_receipt(std::unique_lock<std::mutex> &lock, Receipt receipt,
                                QString *error) {
    const qint64 saved = m_state.saved;
    receipt.blocks_saved = m_blocks_before + saved;
    lock.unlock();
    receipt.sha256 = m_file.sha256_hex();
    const QString failure = save_receipt(m_file.path(), receipt);
    lock.lock();
    // Moved on after a failure as well, so the next checkpoint waits a full interval instead of
    // retrying at once.
    m_last_receipt = Clock::now();
    if (failure.isEmpty()) {
        m_vouched = saved;
        m_final.on_disk = receipt;
    } else if (m_state.receipt_error.isEmpty()) {
        m_state.receipt_error = failure;
    }
    if (error != nullptr) {
        *error = failure;
        m_final.receipt = receipt;
    }
}

void BlockWriter::run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        // Tested before m_finishing, so blocks still queued are written before the loop ends.
        if (!m_queue.empty() && m_state.write_error.isEmpty()) {
            QByteArray block = std::move(m_queue.front());
            m_queue.pop_front();
            m_writing = true;
            lock.unlock();
            m_progress.notify_all();
            if (m_options.before_write) {
                m_options.before_write();
            }
            const QString error = m_file.append(block);
            lock.lock();
            m_writing = false;
            if (error.isEmpty()) {
                ++m_state.saved;
            } else {
                m_state.write_error = error;
                m_queue.clear();
            }
            m_progress.notify_all();
        } else if (m_finishing) {
            break;
        } else if (m_state.saved > m_vouched && m_state.write_error.isEmpty()) {
            // Blocks the receipt does not count yet are vouched for once the interval is over,
            // even when no further block comes (a logger that stalls, a link that hangs).
            m_work.wait_until(lock, m_last_receipt + m_options.checkpoint_every);
        } else {
            m_work.wait(lock);
        }
        // Reached after every pass, so a steady stream of blocks gets its checkpoints too.
        if (m_state.saved > m_vouched && m_state.write_error.isEmpty() &&
            Clock::now() >= m_last_receipt + m_options.checkpoint_every) {
            write_receipt(lock, m_receipt, nullptr);
        }
    }
    // Also runs after a write error, with a receipt counting just the blocks appended before it.
    if (m_final_wanted) {
        lock.unlock();
        m_file.close();
        lock.lock();
        write_receipt(lock, m_receipt, &m_final.error);
    }
}
