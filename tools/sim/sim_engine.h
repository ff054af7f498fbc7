#pragma once

#include "tools/sim/logger_simulator.h"

#include <chrono>
#include <deque>
#include <map>
#include <utility>

// The logger's side of the protocol without any I/O: bytes from the tool go in through feed(),
// the bytes to send back come out of `out`. Not thread-safe; LoggerSimulator guards it.
struct LoggerSimulator::Engine {
    using Clock = std::chrono::steady_clock;

    // A piece of reply. `delay_ms` counts from the moment it becomes the next thing to send.
    struct Out {
        QByteArray bytes;
        int delay_ms = 0;
        bool unplug = false; // close the simulator's end instead of sending
    };

    explicit Engine(const SimState &initial);

    SimState current_state(Clock::time_point now) const;
    void set_state(const SimState &changed, Clock::time_point now);
    void set_faults(const SimFaults &changed);

    void feed(const QByteArray &bytes, Clock::time_point now);
    // Abandons a frame the tool stopped sending half-way, so the next handshake parses cleanly.
    void check_gap(Clock::time_point now);
    // When check_gap() has something to do, if a frame is incomplete.
    bool gap_deadline(Clock::time_point &deadline) const;
    // Forgets a half-received frame and the exchange it belonged to, as a new line would.
    void abandon_partial_frame();
    // Makes the block a download will most likely ask for next, so that its request is answered
    // at once. Meant for idle moments; false when there was nothing to make.
    bool prepare_next_block();

    SimState state;
    // This computer's UTC time when the bytes fed last were read; the server sets it before feed().
    std::chrono::system_clock::time_point input_utc;
    std::optional<SimClockSet> clock_set;
    quint32 clock_base = 0;
    Clock::time_point clock_anchor;
    SimFaults faults;

    QList<QByteArray> transcript;
    int exchanges = 0;
    bool interleaved = false;
    bool other_logger_took_port = false;
    bool unplug_requested = false;
    bool unplugged = false;

    // What is still to go to the tool; the server removes the front once it is fully written.
    std::deque<Out> out;

private:
    enum class Phase { Handshake, Command };

    struct Exchange {
        quint8 opcode = 0;
        quint32 argument_a = 0;
        quint16 argument_b = 0;
        int index = 0;
        bool silent = false;
        int bytes_out = 0;
        int cut_limit = -1;
        int unplug_at = -1;
        int stall_at = -1;
        bool dropped = false; // cut short or unplugged: nothing more goes out
    };

    void parse(Clock::time_point now);
    void start_exchange(const QByteArray &frame, Clock::time_point now);
    void finish_command(const QByteArray &frame, Clock::time_point now);
    void end_exchange();

    void read_parameters(const QByteArray &payload, Clock::time_point now);
    void write_parameters(const QByteArray &payload, Clock::time_point now);
    void read_block();
    void erase();
    // Counts a query of one sensor's count; at the one the faults name, the other logger takes
    // over.
    void count_query(const QByteArray &payload, Clock::time_point now);

    // A block's data and CRC, made once: the data generator is by far the simulator's largest cost.
    struct Block {
        quint8 sensor_bit = 0;
        quint32 number = 0;
        quint32 seed = 0;
        QByteArray data;
        quint16 crc = 0;
    };
    const Block &block(quint8 sensor_bit, quint32 number, int length);

    void emit_reply(QByteArray bytes, int delay_ms);
    QByteArray ack(quint16 length, quint8 status) const;
    quint8 fault_status(int ack_index) const;
    bool output_pending() const { return !out.empty(); }
    void send_stray_if_due(int finished_exchange);
    QByteArray configured_stream(Clock::time_point now) const;
    // The records this logger keeps, as sim_records() makes them less what the faults take away.
    QList<QByteArray> kept_records(Clock::time_point now) const;

    Phase m_phase = Phase::Handshake;
    Exchange m_exchange;
    QByteArray m_input;
    Clock::time_point m_last_input;
    std::map<std::pair<quint8, quint32>, int> m_attempts;
    bool m_stray_sent = false;
    int m_count_queries = 0;
    Block m_block;
    Block m_next_block;
    bool m_next_wanted = false;
};

// Fills bytes with the data of one block (see LoggerSimulator::block_data) and returns its CRC.
quint16 generate_block(quint8 sensor_bit, quint32 block_number, quint32 seed, char *bytes,
                       int length);

// Records in read form, in the order the logger sends them.
QList<QByteArray> sim_records(const SimState &state);
