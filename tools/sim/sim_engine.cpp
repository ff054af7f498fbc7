/*
 * Answers the tool's byte stream as a logger would, and misbehaves on request through the settings
 * in faults. Input gathers in m_input, and parse cuts it into seven-byte handshakes and the
 * command frames that follow some of them. A handshake fills m_exchange, which the reply builders
 * read until end_exchange clears it. Replies go through emit_reply, which applies cuts, stalls and
 * unplugging and queues the pieces in out; stray bytes are queued directly. After construction the
 * time comes from the caller, and check_gap has to be called for an unfinished frame to be
 * dropped.
 */
#include "tools/sim/sim_engine.h"

#include "link/crc16.h"
#include "link/frames.h"
#include "logger/sensors.h"

#include <algorithm>

namespace {

// One opcode byte, a four-byte argument and a two-byte argument, both little-endian;
// start_exchange reads them at offsets 0, 1 and 5.
constexpr int kHandshakeLength = 7;
// No tool payload comes near this; a larger announced length is a corrupt handshake, and
// waiting for that many bytes would stall the simulator.
constexpr int kMaxPayload = 1024;
constexpr quint8 kAckMarker = 0x06;
constexpr quint8 kFailure = 0x01;

// Resynchronisation rests on this test: parse skips input until a byte passes it, and
// finish_command uses it to tell a new handshake from a damaged command frame.
bool known_opcode(quint8 byte) {
    return byte == OpReadParameters || byte == OpWriteParameters || byte == OpReadBlock ||
           byte == OpErase;
}

// Plain char may be signed, so without the cast a byte such as 0x8F could compare as a negative
// number and never match.
quint8 byte_at(const QByteArray &bytes, int i) {
    return static_cast<quint8>(bytes.at(i));
}

// The CRC goes low byte first, the order in which finish_command reads the CRC of incoming frames.
QByteArray with_crc(const QByteArray &bytes) {
    QByteArray out = bytes;
    append_u16_le(out, crc16(bytes));
    return out;
}

} // namespace

LoggerSimulator::Engine::Engine(const SimState &initial)
    : state(initial), clock_base(initial.clock), clock_anchor(Clock::now()) {}

// The clock stored in state is not kept up to date; the running value is clock_base plus the whole
// seconds since clock_anchor. With a base of 1000 and 2.7 s elapsed the copy reads 1002.
SimState LoggerSimulator::Engine::current_state(Clock::time_point now) const {
    SimState copy = state;
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - clock_anchor);
    copy.clock = clock_base + static_cast<quint32>(elapsed.count());
    return copy;
}

void LoggerSimulator::Engine::set_state(const SimState &changed, Clock::time_point now) {
    // The clock is re-anchored only if the caller really changed it. Re-anchoring on an equal
    // value would throw away the part of a second already elapsed, so repeated edits of other
    // fields would slow the clock.
    const quint32 running = current_state(now).clock;
    state = changed;
    if (changed.clock != running) {
        clock_base = changed.clock;
        clock_anchor = now;
    }
}

void LoggerSimulator::Engine::set_faults(const SimFaults &changed) {
    faults = changed;
    // Counts restart with the new faults, so "the first attempt" or "the third count query" is
    // measured from this call. The exchange counter is not reset.
    m_attempts.clear();
    m_stray_sent = false;
    m_count_queries = 0;
    // Opcode 0 means no exchange is open. If one is open, its end_exchange call sends the stray
    // bytes instead, so they do not land in the middle of a reply.
    if (m_phase == Phase::Handshake && m_exchange.opcode == 0) {
        send_stray_if_due(exchanges);
    }
}

void LoggerSimulator::Engine::feed(const QByteArray &bytes, Clock::time_point now) {
    m_input.append(bytes);
    m_last_input = now;
    parse(now);
}

// Returns false, leaving deadline untouched, when there is nothing to time out. In the command
// phase a deadline exists even with no input buffered, because the handshake has promised a frame
// that may never come.
bool LoggerSimulator::Engine::gap_deadline(Clock::time_point &deadline) const {
    if (m_input.isEmpty() && m_phase == Phase::Handshake) {
        return false;
    }
    deadline = m_last_input + std::chrono::milliseconds(state.frame_gap_ms);
    return true;
}

void LoggerSimulator::Engine::check_gap(Clock::time_point now) {
    Clock::time_point deadline;
    if (!gap_deadline(deadline) || now < deadline) {
        return;
    }
    abandon_partial_frame();
}

// The unfinished bytes go to the transcript and no reply is sent. An exchange that was waiting for
// its command frame ends here, which can also release stray bytes.
void LoggerSimulator::Engine::abandon_partial_frame() {
    if (!m_input.isEmpty()) {
        transcript.append(m_input);
        m_input.clear();
    }
    if (m_phase == Phase::Command) {
        m_phase = Phase::Handshake;
        end_exchange();
    }
}

void LoggerSimulator::Engine::parse(Clock::time_point now) {
    // One feed may carry several frames or only part of one, so the loop runs until the buffer is
    // too short for the next frame. What remains stays in m_input for later input or the gap
    // check.
    for (;;) {
        if (m_phase == Phase::Handshake) {
            int skip = 0;
            while (skip < m_input.size() && !known_opcode(byte_at(m_input, skip))) {
                ++skip;
            }
            if (skip > 0) {
                // Skipped bytes still reach the transcript. Each input byte is recorded once, when
                // it is finally consumed.
                transcript.append(m_input.left(skip));
                m_input.remove(0, skip);
            }
            if (m_input.size() < kHandshakeLength) {
                return;
            }
            const QByteArray frame = m_input.left(kHandshakeLength);
            m_input.remove(0, kHandshakeLength);
            start_exchange(frame, now);
        } else {
            // For these opcodes argument_b is the payload length, and the CRC follows the payload.
            // A two-byte payload therefore needs 2 + kBlockCrcLength bytes.
            const int needed = m_exchange.argument_b + kBlockCrcLength;
            if (m_input.size() < needed) {
                return;
            }
            const QByteArray frame = m_input.left(needed);
            m_input.remove(0, needed);
            finish_command(frame, now);
        }
    }
}

void LoggerSimulator::Engine::start_exchange(const QByteArray &frame, Clock::time_point now) {
    transcript.append(frame);
    // A handshake that arrives while earlier output is still waiting means the tool did not wait
    // for the full reply.
    if (output_pending()) {
        interleaved = true;
    }
    // Exchanges are numbered from 1, so silent_from_exchange = 3 answers the first two and keeps
    // quiet from the third on; 0 turns the fault off.
    ++exchanges;
    m_exchange = Exchange();
    m_exchange.opcode = byte_at(frame, 0);
    m_exchange.argument_a = read_u32_le(frame, 1);
    m_exchange.argument_b = static_cast<quint16>(byte_at(frame, 5) | (byte_at(frame, 6) << 8));
    m_exchange.index = exchanges;
    m_exchange.silent =
        faults.silent_from_exchange > 0 && m_exchange.index >= faults.silent_from_exchange;
    if (faults.cut_after_bytes >= 0 &&
        (faults.cut_opcode == 0 || faults.cut_opcode == m_exchange.opcode)) {
        m_exchange.cut_limit = faults.cut_after_bytes;
    }

    switch (m_exchange.opcode) {
    case OpReadParameters:
    case OpWriteParameters:
        // Refused before the command phase is entered, so finish_command can count on at least one
        // payload byte.
        if (m_exchange.argument_b == 0 || m_exchange.argument_b > kMaxPayload) {
            emit_reply(ack(0, kFailure), faults.reply_delay_ms);
            end_exchange();
            return;
        }
        // A fault status in this acknowledgement does not end the exchange: the command frame is
        // still awaited, and write_parameters checks the same status again before it changes
        // anything.
        emit_reply(ack(0, fault_status(0)), faults.reply_delay_ms);
        m_phase = Phase::Command;
        m_last_input = now;
        return;
    case OpReadBlock:
        read_block();
        end_exchange();
        return;
    case OpErase:
        erase();
        end_exchange();
        return;
    default:
        end_exchange();
        return;
    }
}

void LoggerSimulator::Engine::finish_command(const QByteArray &frame, Clock::time_point now) {
    const QByteArray payload = frame.left(m_exchange.argument_b);
    const quint16 sent_crc = static_cast<quint16>(byte_at(frame, payload.size()) |
                                                  (byte_at(frame, payload.size() + 1) << 8));
    if (crc16(payload) != sent_crc) {
        if (known_opcode(byte_at(frame, 0))) {
            // The tool gave up on this exchange and opened another: what we took for the command
            // frame is the next handshake. Hand it back to the parser.
            interleaved = true;
            // The phase and the exchange are reset before the bytes go back, so parse reads them
            // as a handshake. They are not written to the transcript here, because start_exchange
            // will do that when it takes them.
            m_phase = Phase::Handshake;
            end_exchange();
            m_input.prepend(frame);
            return;
        }
        transcript.append(frame);
        m_phase = Phase::Handshake;
        emit_reply(ack(0, kFailure), faults.reply_delay_ms);
        end_exchange();
        return;
    }
    transcript.append(frame);
    // The phase returns to handshake at once, but m_exchange must survive until the reply is
    // built: ack, fault_status and emit_reply all read it.
    m_phase = Phase::Handshake;
    if (m_exchange.opcode == OpReadParameters) {
        read_parameters(payload, now);
    } else {
        write_parameters(payload, now);
    }
    end_exchange();
}

void LoggerSimulator::Engine::end_exchange() {
    // The index is saved first because resetting m_exchange wipes it, and the stray-byte check
    // needs the number of the exchange that just ended.
    const int finished = m_exchange.index;
    m_exchange = Exchange();
    send_stray_if_due(finished);
}

void LoggerSimulator::Engine::send_stray_if_due(int finished_exchange) {
    if (m_stray_sent || faults.stray_bytes.isEmpty() || faults.stray_before_exchange <= 0) {
        return;
    }
    // With stray_before_exchange = 3 the bytes go out when exchange 2 ends. The comparison is not
    // an equality, so faults set after that point still send them, once.
    if (faults.stray_before_exchange - 1 <= finished_exchange) {
        m_stray_sent = true;
        // Bypasses emit_reply, so silence, cuts and stalls of an exchange do not touch these
        // bytes.
        out.push_back(Out{faults.stray_bytes, 0, false});
    }
}

// Builds the reply to a full parameter read. An override replaces it entirely; otherwise the
// stream faults add up in a fixed order, with the truncated tail and trailing bytes last so that
// the records before them stay parseable.
QByteArray LoggerSimulator::Engine::configured_stream(Clock::time_point now) const {
    if (faults.stream_override) {
        return *faults.stream_override;
    }
    const SimState s = current_state(now);
    QList<QByteArray> records = kept_records(now);
    if (faults.stream_unknown_keys) {
        // Unknown records go after the first record, in the middle and at the end, so a tool that
        // stops at an unfamiliar key loses known ones. Inserting at index 1 needs at least one
        // record in the list.
        records.insert(1, LoggerSimulator::record(0x01, 0x7E, QByteArray::fromHex("abcd")));
        records.insert(records.size() / 2, LoggerSimulator::record(0x0F, 0x77, QByteArray(1, 0)));
        records.append(LoggerSimulator::record(0x8F, 0x50, QByteArray::fromHex("01020304")));
        records.append(LoggerSimulator::record(0x42, 0x04, QByteArray::fromHex("e7030000")));
    }
    if (faults.stream_bad_flags) {
        // After the good records, so a tool that honoured them would show these bogus values.
        records.append(LoggerSimulator::record(0x01, 0x04, QByteArray::fromHex("e7030000"), 0x00));
        // The value is the opposite of the low bit of the real logger state, so accepting the
        // record visibly changes the result.
        records.append(LoggerSimulator::record(
            0x01, 0x13, QByteArray(1, static_cast<char>(1 - (s.logger_state & 1))), 0x02));
        records.append(LoggerSimulator::record(0x0F, 0x05, QByteArray::fromHex("63000000"), 0xFF));
    }
    QByteArray stream;
    for (const QByteArray &r : records) {
        stream.append(r);
    }
    if (faults.stream_truncated) {
        // A firmware record too short for its version bytes, then a logger id cut off by the end.
        stream.append(LoggerSimulator::record(0x01, 0x08, QByteArray::fromHex("1506")));
        stream.append(QByteArray::fromHex("010401049901"));
    }
    for (int i = 0; i < faults.stream_trailing_bytes; ++i) {
        // Trailing bytes count down from 0xEE: three of them are EE ED EC.
        stream.append(static_cast<char>(0xEE - i));
    }
    return stream;
}

QList<QByteArray> LoggerSimulator::Engine::kept_records(Clock::time_point now) const {
    QList<QByteArray> records = sim_records(current_state(now));
    if (faults.no_written_counts) {
        // Drops the group 0x0F records whose id is the count id of a sensor in kSensors; other
        // records of that group stay. Both the full stream and single queries are affected, as
        // both start from this list.
        records.erase(std::remove_if(records.begin(), records.end(),
                                     [](const QByteArray &r) {
                                         return byte_at(r, 0) == 0x0F &&
                                                std::any_of(kSensors.begin(), kSensors.end(),
                                                            [&r](const SensorMemory *sensor) {
                                                                return sensor->count_id ==
                                                                       byte_at(r, 1);
                                                            });
                                     }),
                      records.end());
    }
    return records;
}

void LoggerSimulator::Engine::read_parameters(const QByteArray &payload, Clock::time_point now) {
    if (payload == QByteArray::fromHex("00008000")) {
        const QByteArray stream = configured_stream(now);
        // Only the announced length is altered; the stream and its CRC stay whole. A 300-byte
        // stream with a delta of -10 announces 290 and still sends 300 bytes plus the CRC. The
        // clamp keeps the result within the two-byte length field.
        const int announced = std::clamp(stream.size() + faults.announced_length_delta, 0, 0xFFFF);
        const quint8 status = fault_status(1);
        emit_reply(ack(static_cast<quint16>(announced), status) + with_crc(stream),
                   faults.reply_delay_ms);
        return;
    }
    if (payload.size() == 2) {
        // Runs before the records are fetched, so if this query triggers the change of logger, it
        // is already answered with the other logger's values.
        count_query(payload, now);
        const QList<QByteArray> records = kept_records(now);
        for (const QByteArray &r : records) {
            if (r.at(0) == payload.at(0) && r.at(1) == payload.at(1)) {
                emit_reply(ack(static_cast<quint16>(r.size()), fault_status(1)) + with_crc(r),
                           faults.reply_delay_ms);
                for (const SensorMemory *sensor : kSensors) {
                    if (faults.still_recording && byte_at(r, 0) == 0x0F &&
                        byte_at(r, 1) == sensor->count_id) {
                        // The reply was built before this step, so it carries the old count and
                        // the next query sees one block more.
                        ++*state.written_blocks(sensor->sensor_bit);
                    }
                }
                return;
            }
        }
    }
    emit_reply(ack(0, kFailure), faults.reply_delay_ms);
}

// Counts only queries for a sensor's written count. As the counter rises by one and is tested for
// equality, the change of logger happens at most once per set_faults call.
void LoggerSimulator::Engine::count_query(const QByteArray &payload, Clock::time_point now) {
    const bool is_count =
        byte_at(payload, 0) == 0x0F &&
        std::any_of(kSensors.begin(), kSensors.end(), [&payload](const SensorMemory *sensor) {
            return sensor->count_id == byte_at(payload, 1);
        });
    if (!is_count) {
        return;
    }
    ++m_count_queries;
    if (faults.other_logger && m_count_queries == faults.other_logger_at_count_query) {
        set_state(*faults.other_logger, now);
        other_logger_took_port = true;
    }
}

// Works in two passes: the whole payload is checked first and then applied, so one bad record
// leaves all values as they were. A record is group, id, value length and value; 8F 01 01 02 sets
// device_mode to 2 and moves pos on by 4.
void LoggerSimulator::Engine::write_parameters(const QByteArray &payload, Clock::time_point now) {
    struct Write {
        quint8 group;
        quint8 id;
        QByteArray value;
    };
    std::vector<Write> writes;
    bool valid = true;
    for (int pos = 0; valid && pos < payload.size();) {
        if (payload.size() - pos < 3) {
            valid = false;
            break;
        }
        const Write w{byte_at(payload, pos), byte_at(payload, pos + 1),
                      payload.mid(pos + 3, byte_at(payload, pos + 2))};
        // mid returns fewer bytes when the payload ends early, so a size mismatch means the
        // announced length runs past the end.
        if (w.value.size() != byte_at(payload, pos + 2)) {
            valid = false;
            break;
        }
        const bool user =
            w.group == 0x8F && w.value.size() == 1 &&
            (w.id == 0x01 || w.id == 0x02 || w.id == 0x03 || w.id == 0x04 || w.id == 0x0B);
        const bool state_write = w.group == 0x01 && w.id == 0x13 && w.value.size() == 1;
        const bool clock_write = w.group == 0x01 && w.id == 0x05 && w.value.size() == 4;
        valid = user || state_write || clock_write;
        writes.push_back(w);
        pos += 3 + w.value.size();
    }
    const quint8 status = valid ? fault_status(1) : kFailure;
    emit_reply(ack(0, status), faults.reply_delay_ms);
    // A logger that refuses, or says nothing, keeps its values.
    if (!valid || status != 0 || fault_status(0) != 0 || m_exchange.silent) {
        return;
    }
    for (const Write &w : writes) {
        // Accepted values are one or four bytes long, so byte 0 exists here.
        const quint8 v = byte_at(w.value, 0);
        if (w.group == 0x01 && w.id == 0x13) {
            state.logger_state = v;
        } else if (w.group == 0x01 && w.id == 0x05) {
            // Base and anchor are set together, otherwise the seconds elapsed since the old anchor
            // would be added to the new value.
            clock_base = read_u32_le(w.value, 0);
            clock_anchor = now;
            clock_set = SimClockSet{
                clock_base,
                std::chrono::duration_cast<std::chrono::microseconds>(input_utc.time_since_epoch())
                    .count()};
        } else if (w.id == 0x01) {
            state.user.device_mode = v;
        } else if (w.id == 0x02) {
            state.user.acc_sample_rate = v;
        } else if (w.id == 0x03) {
            state.user.acc_range = v;
        } else if (w.id == 0x04) {
            state.user.mag_sample_rate = v;
        } else {
            state.user.mag_resolution = v;
        }
    }
}

// Turns the requested address into a block number and queues header, data, CRC and, except on old
// firmware, a completion acknowledgement. The high byte of the type selects the sensor, and the
// full type must match as well.
void LoggerSimulator::Engine::read_block() {
    const quint16 type = m_exchange.argument_b;
    const SensorMemory *sensor = sensor_by_bit(static_cast<quint8>(type >> 8));
    quint32 block = 0;
    if (sensor && sensor->data_type == type && m_exchange.argument_a >= sensor->start_address) {
        const quint32 offset = m_exchange.argument_a - sensor->start_address;
        const quint32 step = sectors_per_block(*sensor);
        // The address must fall on a block start and within the written blocks. With a step of 8,
        // offset 16 gives block 3, which needs at least three written blocks; offset 12 is
        // refused.
        if (offset % step == 0 && offset / step < state.written_blocks_of(sensor->sensor_bit)) {
            block = offset / step + 1;
        }
    }
    // Blocks count from 1, so 0 is free to mean a refusal. It also means that a fault whose block
    // setting is 0 never matches. Past this check sensor is not null.
    if (block == 0) {
        emit_reply(ack(0, kFailure), faults.reply_delay_ms);
        return;
    }

    const bool faulty =
        faults.block_fault_sensor == 0 || faults.block_fault_sensor == sensor->sensor_bit;
    // The count before this read, starting at 0 for each sensor and block; ack_differs_times
    // compares against it.
    const int attempt = m_attempts[{sensor->sensor_bit, block}]++;
    if (faulty && faults.unplug_block == block) {
        m_exchange.unplug_at = std::max(0, faults.unplug_after_bytes);
    }
    if (faulty && faults.stall_block == block && faults.stall_ms > 0) {
        m_exchange.stall_at = std::max(0, faults.stall_after_bytes);
    }

    const int length = static_cast<int>(sensor->block_length);
    const Block &cached = this->block(sensor->sensor_bit, block, length);
    QByteArray head = ack(static_cast<quint16>(length), fault_status(0));
    head.reserve(kAckLength + kBlockHeaderLength);
    // Ten header bytes follow the acknowledgement: opcode, address, type, length and a zero byte.
    // The CRC sent later covers the data alone.
    head.append(static_cast<char>(OpReadBlock));
    append_u32_le(head, m_exchange.argument_a);
    append_u16_le(head, type);
    append_u16_le(head, static_cast<quint16>(length));
    head.append('\0');
    QByteArray data = cached.data;
    quint16 crc = cached.crc;
    // The CRC is computed afresh for the zeros, so the block passes a checksum test and only its
    // content shows that something is off.
    if ((faulty && faults.zero_data_block == block) || state.dark(sensor->sensor_bit, block)) {
        data = QByteArray(length, '\0');
        crc = crc16(data);
    }
    if (faulty && faults.bad_crc_block == block) {
        // Inverting all bits guarantees a mismatch, whatever the data.
        crc = static_cast<quint16>(~crc);
    }
    if (faulty && faults.swapped_crc_block == block) {
        // Sends the right CRC in the wrong byte order: 0x1234 becomes 0x3412.
        crc = static_cast<quint16>((crc << 8) | (crc >> 8));
    }
    QByteArray crc_bytes;
    append_u16_le(crc_bytes, crc);
    m_next_wanted = true;
    // Three pieces that leave back to back in one write; the data piece shares the cached block
    // instead of copying it into a reply of its own.
    emit_reply(head, faults.reply_delay_ms);
    emit_reply(data, 0);
    emit_reply(crc_bytes, 0);

    if (state.old_firmware()) {
        return;
    }
    QByteArray completion = ack(static_cast<quint16>(sensor->block_length), fault_status(1));
    if (faulty && faults.ack_differs_block == block && attempt < faults.ack_differs_times) {
        // Byte 5 changes with the attempt, 0xE1 on the first read and 0xE2 on the second, so a
        // retry does not get the same odd acknowledgement. Once ack_differs_times reads have
        // passed, the normal one is sent.
        completion[5] = static_cast<char>(0xE0 | ((attempt + 1) & 0x0F));
    }
    emit_reply(completion, faults.completion_delay_ms);
}

// Keeps two blocks, the current one and the one prepared ahead. The result refers to m_block, so a
// later call may overwrite or swap what it points to.
const LoggerSimulator::Engine::Block &LoggerSimulator::Engine::block(quint8 sensor_bit,
                                                                     quint32 number, int length) {
    const auto matches = [&](const Block &b) {
        // The seed belongs to the key, so a block generated from an earlier seed is not served
        // once the sensor's seed changes.
        return b.sensor_bit == sensor_bit && b.number == number &&
               b.seed == state.block_seed(sensor_bit) && b.data.size() == length;
    };
    if (matches(m_block)) {
        return m_block;
    }
    if (matches(m_next_block)) {
        std::swap(m_block, m_next_block);
        return m_block;
    }
    m_block.sensor_bit = sensor_bit;
    m_block.number = number;
    m_block.seed = state.block_seed(sensor_bit);
    m_block.data.resize(length);
    // The non-const data() detaches the array if a queued reply still shares it, so refilling the
    // cache does not alter bytes waiting to be sent.
    m_block.crc = generate_block(sensor_bit, number, m_block.seed, m_block.data.data(), length);
    return m_block;
}

// Generates the block after the one last served, so a sequential read finds it ready and block
// only swaps it in. Returns true if a block was generated; the flag is cleared first, so one block
// read leads to at most one such step.
bool LoggerSimulator::Engine::prepare_next_block() {
    if (!m_next_wanted) {
        return false;
    }
    m_next_wanted = false;
    const quint32 next = m_block.number + 1;
    const SensorMemory *sensor = sensor_by_bit(m_block.sensor_bit);
    if (sensor == nullptr || m_block.number == 0 ||
        next > state.written_blocks_of(m_block.sensor_bit)) {
        return false;
    }
    const int length = static_cast<int>(sensor->block_length);
    const quint32 seed = state.block_seed(m_block.sensor_bit);
    if (m_next_block.sensor_bit == m_block.sensor_bit && m_next_block.number == next &&
        m_next_block.seed == seed && m_next_block.data.size() == length) {
        return false;
    }
    m_next_block.sensor_bit = m_block.sensor_bit;
    m_next_block.number = next;
    m_next_block.seed = seed;
    m_next_block.data.resize(length);
    m_next_block.crc =
        generate_block(m_block.sensor_bit, next, seed, m_next_block.data.data(), length);
    return true;
}

// Expects 1 in the low 16 bits of argument_a, the sensor mask in bits 16 to 23 and zeros above.
// 0x00030001 erases with mask 0x03; an empty mask is refused.
void LoggerSimulator::Engine::erase() {
    const quint32 a = m_exchange.argument_a;
    const quint8 mask = static_cast<quint8>((a >> 16) & 0xFF);
    if ((a & 0xFFFF) != 1 || (a >> 24) != 0 || m_exchange.argument_b != 0 || mask == 0) {
        emit_reply(ack(0, kFailure), faults.reply_delay_ms);
        return;
    }
    const quint8 first = fault_status(0);
    const quint8 done = fault_status(1);
    emit_reply(ack(0, first), faults.reply_delay_ms);
    // Only the second acknowledgement waits for erase_ms. The state itself changes in this call,
    // when the replies are queued, not when the delay has passed.
    emit_reply(ack(0, done), faults.completion_delay_ms + faults.erase_ms);
    if (first != 0 || done != 0 || m_exchange.silent) {
        return;
    }
    // Whatever the logger records from now on is a new recording, unlike what it held before.
    state.record_again(mask, 0);
}

// Reads the opcode from m_exchange, so it must run before end_exchange. The length is
// little-endian, and bytes not assigned here stay zero.
QByteArray LoggerSimulator::Engine::ack(quint16 length, quint8 status) const {
    QByteArray frame(kAckLength, '\0');
    frame[0] = static_cast<char>(kAckMarker);
    frame[1] = static_cast<char>(m_exchange.opcode);
    frame[3] = static_cast<char>(length & 0xFF);
    frame[4] = static_cast<char>(length >> 8);
    frame[kAckStatusOffset] = static_cast<char>(status);
    return frame;
}

// The first matching rule wins, so specific rules must come before general ones. Opcode 0 and a
// negative ack_index match anything; index 0 is the first acknowledgement of an exchange and 1 the
// closing one.
quint8 LoggerSimulator::Engine::fault_status(int ack_index) const {
    for (const SimAckStatus &rule : faults.ack_statuses) {
        if ((rule.opcode == 0 || rule.opcode == m_exchange.opcode) &&
            (rule.ack_index < 0 || rule.ack_index == ack_index)) {
            return rule.status;
        }
    }
    return 0;
}

// Queues one piece of a reply. Fault positions count bytes over the whole exchange through
// bytes_out, so a cut or stall can fall in any piece. Once dropped is set, later pieces of the
// exchange vanish.
void LoggerSimulator::Engine::emit_reply(QByteArray bytes, int delay_ms) {
    if (m_exchange.silent || m_exchange.dropped || bytes.isEmpty()) {
        return;
    }
    if (m_exchange.cut_limit >= 0) {
        // With a limit of 20 and 15 bytes already out, a ten-byte piece shrinks to 5 and the
        // exchange is dropped. A piece that ends exactly at the limit goes out whole.
        const int allowed = m_exchange.cut_limit - m_exchange.bytes_out;
        if (allowed < bytes.size()) {
            bytes.truncate(std::max(0, allowed));
            m_exchange.dropped = true;
        }
    }
    bool unplug = false;
    if (m_exchange.unplug_at >= 0 && m_exchange.bytes_out + bytes.size() >= m_exchange.unplug_at) {
        bytes.truncate(m_exchange.unplug_at - m_exchange.bytes_out);
        unplug = true;
        m_exchange.dropped = true;
    }
    // Taken before bytes_out grows, as the position is relative to the start of this piece. With
    // stall_at 30 and 20 bytes out, a 50-byte piece splits into 10 and 40. Later pieces give a
    // negative value, so the pause happens once.
    const int stall = m_exchange.stall_at - m_exchange.bytes_out;
    m_exchange.bytes_out += bytes.size();
    if (stall >= 0 && stall < bytes.size()) {
        // The pause sits inside this piece (or right before it): what follows waits for it.
        if (stall > 0) {
            out.push_back(Out{bytes.left(stall), delay_ms, false});
            delay_ms = 0;
        }
        out.push_back(Out{bytes.mid(stall), delay_ms + faults.stall_ms, false});
        delay_ms = 0;
    } else if (!bytes.isEmpty()) {
        out.push_back(Out{bytes, delay_ms, false});
        delay_ms = 0;
    }
    if (unplug) {
        // The unplug event follows the bytes allowed before it. It carries the reply delay itself
        // only if no bytes of this piece were queued.
        out.push_back(Out{QByteArray(), delay_ms, true});
    }
}
