/*
 * Turns a simulated logger's state into the bytes a tool would read from it: tagged records for
 * identity, counters and settings, and pseudo-random sensor blocks with a CRC. sim_records() lists
 * the records in sending order and record_stream() joins them into one stream. Block data follows
 * from the sensor bit, block number, seed and length alone, so a block can be made again at any
 * time and compared. Erasing and recording again raises a sensor's recording count, which
 * block_seed() mixes into the seed, so the same block number then holds other bytes.
 */
#include "tools/sim/sim_engine.h"

#include "link/crc16.h"
#include "link/frames.h"
#include "logger/sensors.h"

#include <algorithm>

// True for 1.0.0 and 1.0.1; 1.0.2 and 1.1.0 already count as new.
bool SimState::old_firmware() const {
    return firmware.major == 1 && firmware.minor == 0 && firmware.patch <= 1;
}

// Hands out the counter itself so that callers can change it. The value must be exactly one of the
// four sensor bits: a mask of two, such as 0x03, gives null, and the command line uses that null
// to refuse unknown sensors.
quint32 *SimState::written_blocks(quint8 sensor_bit) {
    switch (sensor_bit) {
    case 0x01:
        return &written_acc;
    case 0x02:
        return &written_mag;
    case 0x08:
        return &written_light;
    case 0x10:
        return &written_temp;
    default:
        return nullptr;
    }
}

quint32 SimState::written_blocks_of(quint8 sensor_bit) const {
    // The cast lets const callers share the one switch; the pointer is only read through, so the
    // state stays unchanged. An unknown bit counts as zero blocks.
    quint32 *count = const_cast<SimState *>(this)->written_blocks(sensor_bit);
    return count ? *count : 0;
}

quint32 *SimState::recording(quint8 sensor_bit) {
    switch (sensor_bit) {
    case 0x01:
        return &recording_acc;
    case 0x02:
        return &recording_mag;
    case 0x08:
        return &recording_light;
    case 0x10:
        return &recording_temp;
    default:
        return nullptr;
    }
}

quint32 SimState::recording_of(quint8 sensor_bit) const {
    quint32 *count = const_cast<SimState *>(this)->recording(sensor_bit);
    return count ? *count : 0;
}

// The multiplier is odd, so two different recording counts can never give the same seed.
quint32 SimState::block_seed(quint8 sensor_bit) const {
    // The first recording keeps the plain seed, so every expectation made from `seed` holds.
    return seed ^ (recording_of(sensor_bit) * 0x85EBCA6Bu);
}

void SimState::record_again(quint8 sensor_mask, quint32 blocks) {
    // Mask bits outside these four are ignored, which is why the pointers used below cannot be
    // null.
    for (const quint8 bit : {quint8(0x01), quint8(0x02), quint8(0x08), quint8(0x10)}) {
        if (sensor_mask & bit) {
            ++*recording(bit);
            *written_blocks(bit) = blocks;
            // Dark blocks belong to the recording just replaced; kept, they would blank the same
            // block numbers in the new one.
            dark_blocks.erase(bit);
        }
    }
}

bool SimState::dark(quint8 sensor_bit, quint32 block_number) const {
    const auto found = dark_blocks.find(sensor_bit);
    return found != dark_blocks.end() && found->second.count(block_number) != 0;
}

QByteArray SimState::block_bytes(quint8 sensor_bit, quint32 block_number, int length) const {
    // A negative length is clamped to an empty array, matching what block_data() returns for it.
    if (dark(sensor_bit, block_number)) {
        return QByteArray(std::max(0, length), '\0');
    }
    return LoggerSimulator::block_data(sensor_bit, block_number, block_seed(sensor_bit), length);
}

// Four header bytes, then the value. With flag 0x01, a voltage of 180 under group 0x01 and id 0x09
// becomes 01 09 01 01 B4. The length has a single byte, so a value may hold at most 255 bytes.
QByteArray LoggerSimulator::record(quint8 group, quint8 id, const QByteArray &value, quint8 flag) {
    QByteArray bytes;
    bytes.reserve(4 + value.size());
    bytes.append(static_cast<char>(group));
    bytes.append(static_cast<char>(id));
    bytes.append(static_cast<char>(flag));
    bytes.append(static_cast<char>(value.size()));
    bytes.append(value);
    return bytes;
}

namespace {

QByteArray u8(quint8 value) {
    return QByteArray(1, static_cast<char>(value));
}

QByteArray u16(quint16 value) {
    QByteArray bytes;
    append_u16_le(bytes, value);
    return bytes;
}

QByteArray u32(quint32 value) {
    QByteArray bytes;
    append_u32_le(bytes, value);
    return bytes;
}

// Six bytes, the date before the number: version 1.2.3 ends in 01 02 03.
QByteArray version(const SimVersion &v) {
    QByteArray bytes;
    for (quint8 b : {v.year, v.month, v.day, v.major, v.minor, v.patch}) {
        bytes.append(static_cast<char>(b));
    }
    return bytes;
}

// Descriptions are always eight characters on the wire, whatever the caller put in the state.
QByteArray description(const QByteArray &text) {
    // Longer text is cut and shorter text padded: "ABC" gets five spaces after it.
    QByteArray bytes = text.left(8);
    while (bytes.size() < 8) {
        bytes.append(' ');
    }
    return bytes;
}

// Only the four settings that the factory and user groups have in common and in the same order;
// the caller appends the rest, as only the factory group carries block counts and a start time.
void add_recording(QList<QByteArray> &records, quint8 group, const SimRecording &r) {
    records.append(LoggerSimulator::record(group, 0x01, u8(r.device_mode)));
    records.append(LoggerSimulator::record(group, 0x02, u8(r.acc_sample_rate)));
    records.append(LoggerSimulator::record(group, 0x03, u8(r.acc_range)));
    records.append(LoggerSimulator::record(group, 0x04, u8(r.mag_sample_rate)));
}

} // namespace

QList<QByteArray> sim_records(const SimState &s) {
    using R = LoggerSimulator;
    QList<QByteArray> records;
    records.append(R::record(0x01, 0x01, u32(s.production_number)));
    QByteArray date;
    for (quint8 b : {s.production_year, s.production_month, s.production_day}) {
        date.append(static_cast<char>(b));
    }
    records.append(R::record(0x01, 0x02, date));
    records.append(
        R::record(0x01, 0x03, QByteArray(reinterpret_cast<const char *>(s.pcb_type.data()), 4)));
    records.append(R::record(0x01, 0x04, u32(s.logger_id)));
    records.append(R::record(0x01, 0x05, u32(s.clock)));
    records.append(R::record(0x01, 0x07, version(s.bootloader)));
    records.append(R::record(0x01, 0x08, version(s.firmware)));
    records.append(R::record(0x01, 0x09, u8(s.voltage)));
    records.append(R::record(0x01, 0x0A, u16(s.temperature)));
    records.append(R::record(0x01, 0x0B, description(s.firmware_description)));
    records.append(R::record(0x01, 0x0C, description(s.bootloader_description)));
    records.append(R::record(0x01, 0x13, u8(s.logger_state)));
    records.append(R::record(0x01, 0x14, u32(s.mem_sector_nr)));
    // The ids have gaps, so each counter is paired with its own id instead of being numbered in a
    // loop.
    const std::pair<quint8, quint8> counters[] = {
        {0x16, s.iwrc}, {0x18, s.porc}, {0x19, s.wwrc}, {0x1A, s.brrc}, {0x1C, s.srrc},
        {0x1D, s.ewrc}, {0x1E, s.eprc}, {0x26, s.nmic}, {0x27, s.hfic}, {0x28, s.mfic},
        {0x29, s.bfic}, {0x2A, s.ufic}, {0x2B, s.svcc}, {0x2C, s.psvic}};
    for (const auto &counter : counters) {
        records.append(R::record(0x01, counter.first, u8(counter.second)));
    }
    records.append(R::record(0x01, 0x30, u16(s.mem_sector_size)));

    add_recording(records, 0x0F, s.factory);
    for (const SensorMemory *sensor : kSensors) {
        records.append(
            R::record(0x0F, sensor->count_id, u32(s.written_blocks_of(sensor->sensor_bit))));
    }
    records.append(R::record(0x0F, 0x0A, u32(s.factory.start_time)));
    records.append(R::record(0x0F, 0x0B, u8(s.factory.mag_resolution)));

    add_recording(records, 0x8F, s.user);
    records.append(R::record(0x8F, 0x0B, u8(s.user.mag_resolution)));
    return records;
}

QByteArray LoggerSimulator::record_stream(const SimState &state) {
    QByteArray stream;
    const QList<QByteArray> records = sim_records(state);
    for (const QByteArray &r : records) {
        stream.append(r);
    }
    return stream;
}

namespace {

// Only zero maps to zero, so a nonzero state never reaches it. The step must stay built from
// shifts and XORs alone: an ordinary addition would break the linearity that jump_by() rests on.
quint32 xorshift(quint32 x) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

// A linear map of 32-bit words over GF(2), as the images of the 32 unit vectors. xorshift is one,
// so any number of its steps is one too, and applying it costs the same whatever the count.
using Jump = std::array<quint32, 32>;

// XORs together the images of the bits set in x: for x = 5 that is jump[0] ^ jump[2].
quint32 jump_by(const Jump &jump, quint32 x) {
    quint32 y = 0;
    for (int bit = 0; bit < 32; ++bit, x >>= 1) {
        // 0u - 1 is all ones and 0u - 0 is zero, so the mask keeps or drops the image without a
        // branch.
        y ^= jump[static_cast<size_t>(bit)] & (0u - (x & 1u));
    }
    return y;
}

Jump compose(const Jump &outer, const Jump &inner) {
    Jump result{};
    for (size_t i = 0; i < 32; ++i) {
        result[i] = jump_by(outer, inner[i]);
    }
    return result;
}

// Repeated squaring, from the identity map: for count 5 (binary 101) the result takes in the
// one-step and the four-step map. A count of 0 returns the identity.
Jump steps(quint32 count) {
    Jump result{};
    Jump power{};
    for (size_t i = 0; i < 32; ++i) {
        result[i] = 1u << i;
        power[i] = xorshift(1u << i);
    }
    for (; count != 0; count >>= 1) {
        if (count & 1) {
            result = compose(power, result);
        }
        power = compose(power, power);
    }
    return result;
}

constexpr int kLanes = 8;

} // namespace

quint16 generate_block(quint8 sensor_bit, quint32 block_number, quint32 seed, char *bytes,
                       int length) {
    if (length <= 0) {
        return 0;
    }
    // xorshift32 from a mix of the three inputs; never zero, so the sequence never sticks.
    quint32 x = seed * 2654435761u ^ (block_number + 0x9E3779B9u) * 40503u ^
                (static_cast<quint32>(sensor_bit) << 24);
    if (x == 0) {
        x = 0xA5A5A5A5u;
    }
    // A length of 512 gives eight lanes of 64 bytes; 500 takes the plain loop below.
    if (length % kLanes == 0 && length >= 64 * kLanes) {
        // One long chain of dependent steps is slow; start eight chains at evenly spaced points of
        // the same sequence and run them side by side. The bytes are exactly those of one chain.
        const int lane_length = length / kLanes;
        // The jump table is kept between calls, as blocks of one length follow each other, and per
        // thread, so it needs no lock. The initial 0 matches no lane length, so the first call
        // builds it.
        thread_local int jump_length = 0;
        thread_local Jump jump{};
        if (jump_length != lane_length) {
            jump = steps(static_cast<quint32>(lane_length));
            jump_length = lane_length;
        }
        quint32 lane[kLanes];
        lane[0] = x;
        // Lane j starts j * lane_length steps after x. With lanes of 64, lane 1 has 64 steps
        // behind it and its next step yields bytes[64], just as the single chain would.
        for (int j = 1; j < kLanes; ++j) {
            lane[j] = jump_by(jump, lane[j - 1]);
        }
        for (int i = 0; i < lane_length; ++i) {
#pragma GCC unroll 8
            for (int j = 0; j < kLanes; ++j) {
                lane[j] = xorshift(lane[j]);
                bytes[j * lane_length + i] = static_cast<char>(lane[j] >> 24);
            }
        }
    } else {
        for (int i = 0; i < length; ++i) {
            x = xorshift(x);
            bytes[i] = static_cast<char>(x >> 24);
        }
    }
    // A CRC whose two bytes are equal would survive a byte swap unnoticed; nudge the last byte
    // until they differ (any single-byte change alters the CRC).
    const QByteArray view = QByteArray::fromRawData(bytes, length);
    quint16 crc = crc16(view);
    // A CRC of 0x3C3C goes round again, 0x3C3D stops. After 256 increments the byte is back at its
    // first value, so more tries would be pointless.
    for (int tweak = 0; tweak < 256 && (crc & 0xFF) == (crc >> 8); ++tweak) {
        bytes[length - 1] = static_cast<char>(bytes[length - 1] + 1);
        // The view wraps the caller's buffer without copying it, so this CRC takes in the byte
        // just changed.
        crc = crc16(view);
    }
    return crc;
}

QByteArray LoggerSimulator::block_data(quint8 sensor_bit, quint32 block_number, quint32 seed,
                                       int length) {
    if (length <= 0) {
        return QByteArray();
    }
    // Leaving the array uninitialized is fine because generate_block() writes every byte of it.
    QByteArray data(length, Qt::Uninitialized);
    generate_block(sensor_bit, block_number, seed, data.data(), length);
    return data;
}
