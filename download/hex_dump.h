#pragma once

#include "download/dump_output.h"

#include <QByteArray>
#include <QStringList>
#include <QVector>
#include <QtGlobal>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

// The accelerometer's transfers as hexadecimal lines, for whoever debugs a link. Off unless the
// user asks for it: a full logger would write gigabytes of text. The lines leave from a thread of
// their own, so the link thread only hands them over; when the reader falls behind, whole blocks'
// lines are dropped and one line in their place says how many.
class HexDump final {
public:
    // The lines of one block, attempt after attempt: the first acknowledge, the reply header, the
    // data and the CRC, each in hex, then the attempt number and the completion acknowledge when
    // one was read. Holding the pieces costs no copy; they are turned into text on the writer's
    // thread.
    class Block final {
    public:
        void hex(const QByteArray &bytes);
        void number(int value);
        bool isEmpty() const { return m_lines.isEmpty(); }
        // Raw bytes held: what the block weighs in the queue.
        qint64 weight() const { return m_weight; }

    private:
        friend class HexDump;
        struct Line {
            QByteArray bytes;
            int number = 0;
            bool is_number = false;
        };
        QVector<Line> m_lines;
        qint64 m_weight = 0;
    };

    // The descriptor of standard output, the same number on every platform.
    static constexpr int kStandardOutput = 1;

    // About 130 accelerometer blocks; enough to ride out a terminal's hiccup.
    static constexpr qint64 kDefaultQueueLimit = 2 * 1024 * 1024;

    // Writes to the file descriptor (1 for standard output), which stays open and is never
    // closed here. Blocks are dropped once the queue holds more than queue_limit raw bytes.
    explicit HexDump(int fd, qint64 queue_limit = kDefaultQueueLimit);
    // Writes what is still queued while the reader takes it; a reader that has stopped taking
    // anything is given up on after a moment, so leaving never hangs on it.
    ~HexDump();
    HexDump(const HexDump &) = delete;
    HexDump &operator=(const HexDump &) = delete;

    // Hands the block over and returns at once. False when its lines were dropped.
    bool post(Block block);

    // Blocks dropped so far.
    qint64 dropped_blocks() const;

    // The line written in place of dropped blocks' lines.
    static QByteArray dropped_line(qint64 blocks);

    // True when the user asked for the dump: the program option --dump, or the environment
    // variable TALMUR_MOTION_DUMP set to 1.
    static bool requested(const QStringList &arguments);

private:
    struct Entry {
        Block block;
        qint64 dropped = 0; // a run of dropped blocks instead of a block
    };

    void run();
    // Writes all bytes; false when the reader is gone or given up on.
    bool write_all(const QByteArray &text);

    DumpOutput m_output;
    const qint64 m_limit;
    // Bytes written so far: how leaving tells a slow reader from one that has stopped.
    std::atomic<qint64> m_written{0};
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::condition_variable m_finished_changed;
    std::deque<Entry> m_queue;
    qint64 m_queued_weight = 0;
    qint64 m_dropped = 0;
    bool m_closing = false;
    bool m_broken = false;
    bool m_finished = false;
    std::thread m_thread;
};
