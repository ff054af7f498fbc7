#pragma once

#include "logger/sensors.h"

#include <QByteArray>
#include <QtGlobal>

class QSerialPort;

// Single questions to the logger about what it holds now, outside a download: how many blocks a
// sensor has written, and one block's data. Each runs on the thread that owns the port.

struct CountReading {
    enum class Status {
        Ok,
        Missing, // no answer, or too short a one: the logger keeps no such count
        Garbled, // an answer that is not the count's record
        PortLost,
    };
    Status status = Status::Missing;
    quint32 blocks = 0;

    bool ok() const { return status == Status::Ok; }
};

// The download's count exchange: flush, the read-parameters exchange for the sensor's count id,
// and the count from its 10-byte reply.
CountReading query_block_count(QSerialPort &port, const SensorMemory &sensor);

struct BlockReading {
    enum class Status {
        Ok,
        Damaged, // torn or with a CRC that does not match, in every attempt
        PortLost,
        BeyondMemory, // the block would lie outside the logger's memory
    };
    Status status = Status::Damaged;
    QByteArray data;

    bool ok() const { return status == Status::Ok; }
};

// Block `block` (from 1) of the sensor, as the download fetches it. Only reading, so a damaged
// transfer is tried again, up to three attempts, where the download would give up at once.
BlockReading read_one_block(QSerialPort &port, const SensorMemory &sensor, qint64 block,
                            bool old_firmware);
