/*
 * Writes blocks of bytes and numbers as text lines from a thread of its own, so that a slow reader
 * of the output does not hold up whoever posts them. post() puts blocks in a queue limited by
 * weight, and run() takes them out, formats them and hands them to write_all(). The queue, its
 * weight and the state flags are shared under m_mutex, which is not held while writing. Once a
 * write fails, the queue is emptied and later blocks are refused.
 */
#include "download/hex_dump.h"

#include <chrono>

namespace {

// How long leaving waits for a reader that has stopped taking anything.
constexpr std::chrono::milliseconds kGiveUp(500);
// How often leaving repeats the cancel once it has given up, for a write that had not yet begun
// to wait the first time.
constexpr std::chrono::milliseconds kCancelAgain(50);

void append_hex(QByteArray &out, const QByteArray &bytes) {
    static const char digits[] = "0123456789abcdef";
    const int at = out.size();
    out.resize(at + 2 * bytes.size());
    char *p = out.data() + at;
    for (const char c : bytes) {
        // The byte is made unsigned first, since a negative char would index outside the digits;
        // 0xA5 becomes "a5".
        const auto b = static_cast<unsigned char>(c);
        *p++ = digits[b >> 4];
        *p++ = digits[b & 0x0F];
    }
}

} // namespace

void HexDump::Block::hex(const QByteArray &bytes) {
    Line line;
    line.bytes = bytes;
    m_lines.append(line);
    m_weight += bytes.size();
}

void HexDump::Block::number(int value) {
    Line line;
    line.number = value;
    line.is_number = true;
    m_lines.append(line);
}

// The thread starts in the constructor's body, when the members it uses have been initialised.
HexDump::HexDump(int fd, qint64 queue_limit) : m_output(fd), m_limit(queue_limit) {
    m_thread = std::thread([this] { run(); });
}

HexDump::~HexDump() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_closing = true;
    m_changed.notify_all();
    // A reader that keeps taking lines gets all of them, however slowly; one that takes nothing
    // for a while is given up on.
    qint64 seen = m_written;
    bool given_up = false;
    while (!m_finished) {
        const auto wait = given_up ? kCancelAgain : kGiveUp;
        if (m_finished_changed.wait_for(lock, wait, [this] { return m_finished; })) {
            break;
        }
        // Progress is judged by comparing m_written across one wait. Once given up, the cancel is
        // repeated until run() reports that it has finished, because join() below would otherwise
        // wait on a stuck write.
        if (given_up || m_written == seen) {
            given_up = true;
            m_output.cancel();
        }
        seen = m_written;
    }
    lock.unlock();
    m_thread.join();
}

bool HexDump::post(Block block) {
    if (block.isEmpty()) {
        return true;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_broken) {
            ++m_dropped;
            return false;
        }
        // An empty queue takes a block of any weight, or one heavier than the limit could never be
        // written. With a limit of 100 and 80 queued, a block of 30 is dropped.
        if (!m_queue.empty() && m_queued_weight + block.weight() > m_limit) {
            ++m_dropped;
            // One line stands for a whole run of dropped blocks.
            if (m_queue.back().dropped > 0) {
                ++m_queue.back().dropped;
                return false;
            }
            Entry gap;
            gap.dropped = 1;
            m_queue.push_back(std::move(gap));
            m_changed.notify_one();
            return false;
        }
        m_queued_weight += block.weight();
        Entry entry;
        entry.block = std::move(block);
        m_queue.push_back(std::move(entry));
    }
    m_changed.notify_one();
    return true;
}

qint64 HexDump::dropped_blocks() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_dropped;
}

QByteArray HexDump::dropped_line(qint64 blocks) {
    return QByteArray("[hex dump: the lines of ") + QByteArray::number(blocks) +
           (blocks == 1 ? " block were" : " blocks were") +
           " dropped; the output was not read fast enough]\n";
}

bool HexDump::requested(const QStringList &arguments) {
    // The first argument is the program itself.
    return arguments.mid(1).contains(QStringLiteral("--dump")) ||
           qgetenv("TALMUR_MOTION_DUMP") == "1";
}

void HexDump::run() {
    m_output.prepare_writer_thread();

    QByteArray text;
    for (;;) {
        Entry entry;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait(lock, [this] { return !m_queue.empty() || m_closing; });
            // Closing alone does not end the thread: what is still queued is written first.
            if (m_queue.empty()) {
                m_finished = true;
                m_finished_changed.notify_all();
                return;
            }
            entry = std::move(m_queue.front());
            m_queue.pop_front();
            m_queued_weight -= entry.block.weight();
        }

        text.clear();
        if (entry.dropped > 0) {
            text = dropped_line(entry.dropped);
        } else {
            // Two digits for each byte, and 16 for each line, enough for any 32-bit number and its
            // line feed.
            text.reserve(
                static_cast<int>(2 * entry.block.weight() + 16 * entry.block.m_lines.size()));
            for (const Block::Line &line : qAsConst(entry.block.m_lines)) {
                if (line.is_number) {
                    text += QByteArray::number(line.number);
                } else {
                    append_hex(text, line.bytes);
                }
                text += '\n';
            }
        }
        // Frees the block's memory before a write that may take long.
        entry = Entry();
        if (!write_all(text)) {
            std::lock_guard<std::mutex> lock(m_mutex);
            // The thread stays after a failure and waits for the closing, while post() turns
            // blocks away.
            m_broken = true;
            m_queue.clear();
            m_queued_weight = 0;
        }
    }
}

bool HexDump::write_all(const QByteArray &text) {
    const char *p = text.constData();
    qint64 left = text.size();
    while (left > 0) {
        const qint64 written = m_output.write_some(p, left);
        if (written < 0) {
            return false;
        }
        p += written;
        left -= written;
        // Counted after each piece rather than each block, so the destructor sees a slow reader's
        // progress within a long text.
        m_written += written;
    }
    return true;
}
