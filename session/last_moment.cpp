#include "session/last_moment.h"

#include "config/config_exchange.h"
#include "download/logger_reads.h"
#include "logger/records.h"

#include <QSerialPort>

std::vector<EraseProblem> last_moment_check(QSerialPort &port, const LoggerNow &checked,
                                            const LoggerIdentity &identity, bool old_firmware,
                                            const QString &port_name, bool &port_lost,
                                            SessionStatus &unanswered) {
    std::vector<EraseProblem> problems;
    port_lost = false;
    unanswered = SessionStatus::Ok;
    EraseProblem other;
    other.kind = EraseProblem::Kind::OtherLogger;
    other.logger_id = identity.logger_id;
    other.port = port_name;

    const ConfigReadResult read = read_config_exchange(port);
    if (!port.isOpen() || port.error() == QSerialPort::ResourceError) {
        port_lost = true;
        return problems;
    }
    // A logger that cannot say who it is now is not known to be the one checked.
    switch (read.status) {
    case ConfigReadResult::Status::Ok:
        break;
    case ConfigReadResult::Status::Silent:
        unanswered = SessionStatus::Silent;
        return problems;
    case ConfigReadResult::Status::ShortAck:
    case ConfigReadResult::Status::ShortStream:
        unanswered = SessionStatus::Incomplete;
        return problems;
    }
    LoggerModel there;
    chop_input(read.stream, there);
    if (!there.logger_id || identity_of(there) != identity) {
        problems.push_back(other);
        return problems;
    }
    // Every count first, then each block 1: the block reads, which tell one full logger from
    // another, are the last exchanges before the erase, whichever sensor a swap happens under.
    for (const SensorNow &sensor : checked.sensors) {
        // A count the check never had (an erase forced or chosen in spite of it) is nothing to
        // hold the logger to.
        if (!sensor.blocks) {
            continue;
        }
        const CountReading count = query_block_count(port, *sensor.sensor);
        if (count.status == CountReading::Status::PortLost) {
            port_lost = true;
            return problems;
        }
        EraseProblem problem;
        problem.sensor = sensor.sensor;
        problem.logger_id = identity.logger_id;
        if (!count.ok()) {
            problem.kind = EraseProblem::Kind::CountUnknown;
            problems.push_back(problem);
        } else if (count.blocks != *sensor.blocks) {
            problem.kind = EraseProblem::Kind::CountChanged;
            problem.blocks_on_logger = count.blocks;
            problem.block = *sensor.blocks;
            problems.push_back(problem);
        }
    }
    if (!problems.empty()) {
        return problems;
    }
    for (const SensorNow &sensor : checked.sensors) {
        const auto first = sensor.data.find(1);
        if (!sensor.blocks || *sensor.blocks == 0 || first == sensor.data.end()) {
            continue;
        }
        // Equal counts say nothing of a logger swapped for one as full: block 1 does.
        const BlockReading reading = read_one_block(port, *sensor.sensor, 1, old_firmware);
        if (reading.status == BlockReading::Status::PortLost) {
            port_lost = true;
            return problems;
        }
        if (!reading.ok()) {
            unanswered = SessionStatus::Incomplete;
            return problems;
        }
        if (reading.data != first->second) {
            other.sensor = sensor.sensor;
            problems.push_back(other);
            return problems;
        }
    }
    return problems;
}
