#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

// Version and build date of a firmware image, as the logger reports them.
struct SimVersion {
    quint8 major = 1;
    quint8 minor = 2;
    quint8 patch = 3;
    quint8 day = 15;
    quint8 month = 6;
    quint8 year = 21; // two digits: 21 means 2021
};

// Recording parameters of one group (factory or user). 0xFF in any field means "not set".
struct SimRecording {
    quint8 device_mode = 0x1B;
    quint8 acc_sample_rate = 2;
    quint8 acc_range = 1;
    quint8 mag_sample_rate = 1;
    quint8 mag_resolution = 0x55;
    quint32 start_time = 0xFFFFFFFF; // only the factory group reports it
};

// How long the simulated logger waits after the last byte of an unfinished frame before it
// forgets the fragment. TALMUR_MOTION_SIM_FRAME_GAP_MS when set; otherwise one and a half times
// the tool's read timeout, so that a tool which waits out a missing acknowledge before sending
// its command frame is not cut off (3 s with the product's 2 s).
int default_frame_gap_ms();

// Everything the simulated logger knows about itself. Defaults describe a healthy logger with a
// little data in each sensor's memory.
struct SimState {
    quint32 logger_id = 298;
    quint32 production_number = 4711;
    quint8 production_day = 3;
    quint8 production_month = 2;
    quint8 production_year = 21;
    // PCB type value bytes b0..b3: minor, major, then 1 and 6 for a known board family.
    std::array<quint8, 4> pcb_type{{3, 2, 1, 6}};
    SimVersion firmware{1, 2, 3, 15, 6, 21};
    SimVersion bootloader{1, 0, 4, 2, 3, 20};
    QByteArray firmware_description = QByteArrayLiteral("MOTIONFW");
    QByteArray bootloader_description = QByteArrayLiteral("BOOTLDR1");
    quint8 voltage = 180;        // units of 20 mV
    quint16 temperature = 26000; // raw sensor word
    quint8 logger_state = 0;     // 1 active, 0 standby
    quint32 clock = 700000000;   // logger time; it runs on from whenever it was last set
    SimRecording factory;
    SimRecording user{0x13, 1, 0, 2, 0xAA, 0xFFFFFFFF};
    quint32 mem_sector_nr = 15708160;
    quint16 mem_sector_size = 512;

    quint8 iwrc = 0, porc = 1, wwrc = 0, brrc = 2, srrc = 0, ewrc = 0, eprc = 0;
    quint8 nmic = 0, hfic = 0, mfic = 0, bfic = 0, ufic = 0, svcc = 0, psvic = 0;

    quint32 written_acc = 2;
    quint32 written_mag = 2;
    quint32 written_light = 3;
    quint32 written_temp = 3;

    quint32 seed = 0x5EED;

    // How many times each sensor's memory has been erased and recorded again. Block contents
    // depend on it, so a memory refilled to the same count never holds what it held before.
    quint32 recording_acc = 0;
    quint32 recording_mag = 0;
    quint32 recording_light = 0;
    quint32 recording_temp = 0;

    // Blocks of the current recordings whose data is all zero bytes, by sensor bit: a light
    // sensor in a dark box writes them, so two recordings can be alike block for block at their
    // ends. A sensor's next recording starts with none.
    std::map<quint8, std::set<quint32>> dark_blocks;

    // Also how long the tool gets to read what was sent before a pulled plug.
    int frame_gap_ms = default_frame_gap_ms();

    // Firmware 1.0.0 and 1.0.1 send no completion acknowledge after a block.
    bool old_firmware() const;
    // The written-block count of the sensor with this sensor bit; nullptr for an unknown bit.
    quint32 *written_blocks(quint8 sensor_bit);
    quint32 written_blocks_of(quint8 sensor_bit) const;
    quint32 *recording(quint8 sensor_bit);
    quint32 recording_of(quint8 sensor_bit) const;
    // What the blocks of this sensor's current recording are made from (see block_data).
    quint32 block_seed(quint8 sensor_bit) const;
    // The logger erased and recording again: each sensor in the mask starts a new recording that
    // holds `blocks` blocks so far.
    void record_again(quint8 sensor_mask, quint32 blocks);
    bool dark(quint8 sensor_bit, quint32 block_number) const;
    // A block's data as this logger sends it, dark blocks included.
    QByteArray block_bytes(quint8 sensor_bit, quint32 block_number, int length) const;
};

// A non-zero status byte in one acknowledge. ack_index 0 is the acknowledge of the handshake,
// 1 the acknowledge of the command frame or the completion acknowledge, -1 every acknowledge.
struct SimAckStatus {
    quint8 opcode = 0; // 0: any exchange
    int ack_index = 0;
    quint8 status = 1;
};

// Ways to misbehave. Every field at its default means a well-behaved logger. Exchanges are
// counted from 1 in the order their handshakes arrive; blocks are counted from 1 per sensor.
struct SimFaults {
    // No reply at all to this exchange and every later one (1: silent from connect; 0: never).
    int silent_from_exchange = 0;

    // The replies of an exchange stop after this many bytes (-1: complete replies).
    int cut_after_bytes = -1;
    quint8 cut_opcode = 0; // 0: every exchange, else only exchanges with this opcode

    std::vector<SimAckStatus> ack_statuses;

    // Restricts the block faults below to one sensor (0: any sensor).
    quint8 block_fault_sensor = 0;
    // The completion acknowledge differs from the first for the first `ack_differs_times`
    // attempts at block `ack_differs_block` (0: never).
    quint32 ack_differs_block = 0;
    int ack_differs_times = 0;
    quint32 bad_crc_block = 0;     // a CRC that does not match the data (0: never)
    quint32 swapped_crc_block = 0; // the right CRC, high byte first (0: never)

    // Bytes sent unasked, once, right after the last reply of the exchange before exchange
    // `stray_before_exchange`, so they wait in the tool's input when it starts that one; at once
    // when that point has already passed as the faults are set (0: never).
    QByteArray stray_bytes;
    int stray_before_exchange = 0;

    int reply_delay_ms = 0;      // before every reply but completion acknowledges
    int completion_delay_ms = 0; // before completion acknowledges of blocks and erases
    int bytes_per_second = 0;    // 0: as fast as the pty takes them

    // The simulator's end of the pty closes after this many reply bytes of the read-block
    // exchange for block `unplug_block` (0: never).
    quint32 unplug_block = 0;
    int unplug_after_bytes = 0;

    // The read-block reply for block `stall_block` pauses for `stall_ms` after this many of its
    // bytes, then goes on as if nothing had happened (0: never).
    quint32 stall_block = 0;
    int stall_after_bytes = 0;
    int stall_ms = 0;

    // This block's data is all zero bytes, so its CRC is 0000: a light sensor's block at night.
    quint32 zero_data_block = 0;

    // Malformed configuration record streams.
    bool stream_unknown_keys = false; // records with keys nobody knows, between known ones
    bool stream_bad_flags = false;    // records with flag bytes other than 0x01 and bogus values
    // A firmware record with a two-byte value, then a final logger id record (value 0x199) that
    // announces 4 bytes but has only 2 before the stream ends.
    bool stream_truncated = false;
    int stream_trailing_bytes = 0;             // stray bytes after the last record
    int announced_length_delta = 0;            // added to the stream length in the acknowledge
    std::optional<QByteArray> stream_override; // sent instead of the generated stream
    // A firmware that keeps no written-sector records: they are missing from the record stream,
    // and a query of one count is refused, so nothing tells how many blocks a sensor holds.
    bool no_written_counts = false;
    // A logger still recording: every query of one sensor's count is answered, and then that
    // sensor has written one block more.
    bool still_recording = false;

    // Another logger takes the port at this query of one sensor's count, counted from 1 since the
    // faults were set (0: never): from that query on `other_logger` answers, as when a cradle's
    // USB-serial chip stays plugged and someone seats a second logger in it meanwhile.
    int other_logger_at_count_query = 0;
    std::optional<SimState> other_logger;

    // An erase's completion acknowledge comes this much later than the first, on top of
    // completion_delay_ms: a full memory takes seconds to erase. The memory is erased at once.
    int erase_ms = 0;
};

// A clock set as the simulated logger took it: the logger time written, and this computer's UTC
// time when the last byte of the command frame that wrote it had arrived.
struct SimClockSet {
    quint32 logger_time = 0;
    qint64 arrival_utc_us = 0; // microseconds since the Unix epoch
};

// One simulated logger on a pseudo-terminal. The tool opens device_path() as its serial port;
// the simulator answers from its own thread. All public members are thread-safe.
class LoggerSimulator {
public:
    explicit LoggerSimulator(const SimState &state = SimState());
    ~LoggerSimulator();
    LoggerSimulator(const LoggerSimulator &) = delete;
    LoggerSimulator &operator=(const LoggerSimulator &) = delete;

    // Creates the pty pair (both ends raw) and starts serving. False on failure, see error().
    bool start();
    void stop();
    bool running() const;
    QString error() const;

    // The tool's end of the pty, e.g. /dev/pts/7.
    QString device_path() const;

    // The clock in the copy runs: it is the time set plus the seconds since.
    SimState state() const;
    void update_state(const std::function<void(SimState &)> &change);

    SimFaults faults() const;
    void set_faults(const SimFaults &faults);

    // The last clock set the logger accepted; nullopt before the first.
    std::optional<SimClockSet> last_clock_set() const;

    // Every frame received, as received: handshakes, command frames, and any bytes that formed no
    // frame (skipped garbage, fragments abandoned after a pause).
    QList<QByteArray> transcript() const;
    void clear_transcript();
    int exchange_count() const;
    // True once other_logger took the port.
    bool other_logger_took_port() const;

    // True once a handshake arrived while an earlier exchange was still in progress.
    bool interleaving_detected() const;
    void clear_interleaving();

    // Sends bytes to the tool at once, outside any exchange.
    void send_raw(const QByteArray &bytes);

    // Closes the simulator's end, as when the cable is pulled. Returns after it is closed.
    void unplug();
    bool unplugged() const;

    // The data of one block; tests recompute what a download must store. Its CRC-16 always has
    // two different bytes, so a swapped CRC is always detectable.
    static QByteArray block_data(quint8 sensor_bit, quint32 block_number, quint32 seed, int length);
    // The configuration record stream of a state, in read form, as a well-behaved logger sends it.
    static QByteArray record_stream(const SimState &state);
    // One record in read form.
    static QByteArray record(quint8 group, quint8 id, const QByteArray &value, quint8 flag = 0x01);

private:
    struct Engine;

    void serve();
    void wake();

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::unique_ptr<Engine> m_engine;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_running{false};
    int m_master = -1;
    int m_slave = -1;
    int m_wake[2] = {-1, -1};
    QString m_path;
    QString m_error;
};
