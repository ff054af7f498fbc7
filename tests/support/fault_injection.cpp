/*
 * Makes a simulated logger fail at a chosen point of one user action. A function in plans builds
 * the FaultPlan, apply() sets its faults with exchange numbers moved to the simulator's own count,
 * and a FaultDriver polls the transcript from a second thread to change things in mid-exchange.
 * The faults go on before the action starts, and finish() follows its end.
 */
#include "support/fault_injection.h"

#include "link/frames.h"

#include <QFile>
#include <QTest>

#include <chrono>

// With base 12, exchange 1 of the action becomes the simulator's 13. Zero stays zero, since
// shifting it would switch on a fault the plan did not ask for.
void FaultPlan::apply(LoggerSimulator &sim, int base) const {
    SimFaults shifted = faults;
    if (shifted.silent_from_exchange > 0) {
        shifted.silent_from_exchange += base;
    }
    if (shifted.stray_before_exchange > 0) {
        shifted.stray_before_exchange += base;
    }
    sim.set_faults(shifted);
}

namespace plans {

FaultPlan silence(int exchange) {
    FaultPlan plan;
    plan.faults.silent_from_exchange = exchange;
    return plan;
}

FaultPlan cut(quint8 opcode, int bytes, int trigger_frame, bool heal) {
    FaultPlan plan;
    plan.faults.cut_after_bytes = bytes;
    plan.faults.cut_opcode = opcode;
    // Without heal the trigger frame is dropped, so the driver starts no thread and the cut stays
    // on.
    if (heal) {
        plan.trigger_frame = trigger_frame;
        plan.during = FaultPlan::During::Heal;
    }
    return plan;
}

FaultPlan garbage(int exchange, int trigger_frame) {
    FaultPlan plan;
    plan.faults.silent_from_exchange = exchange;
    plan.trigger_frame = trigger_frame;
    plan.during = FaultPlan::During::Garbage;
    return plan;
}

FaultPlan stray(int exchange, quint8 opcode) {
    FaultPlan plan;
    QByteArray ack(kAckLength, '\0');
    ack[0] = 0x06;
    ack[1] = static_cast<char>(opcode);
    plan.faults.stray_bytes = ack;
    plan.faults.stray_before_exchange = exchange;
    plan.stray_waits = exchange == 1;
    return plan;
}

FaultPlan status(quint8 opcode, int ack_index) {
    FaultPlan plan;
    plan.faults.ack_statuses = {SimAckStatus{opcode, ack_index, 1}};
    return plan;
}

FaultPlan unplug(int exchange, int trigger_frame) {
    FaultPlan plan;
    plan.faults.silent_from_exchange = exchange;
    plan.trigger_frame = trigger_frame;
    plan.during = FaultPlan::During::Unplug;
    return plan;
}

} // namespace plans

// The fixed seed gives the same 40 bytes on every run; the top bit keeps them in 0x80 to 0xFF, so
// low bits of 0x00 become 0x80.
QByteArray line_noise() {
    QByteArray noise;
    quint32 x = 0x2545F491;
    for (int i = 0; i < 40; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        noise.append(static_cast<char>((x & 0x7F) | 0x80));
    }
    return noise;
}

FaultDriver::FaultDriver(LoggerSimulator &sim, const FaultPlan &plan) : m_sim(sim), m_plan(plan) {
    if (plan.during == FaultPlan::During::Nothing || plan.trigger_frame <= 0) {
        m_done = true;
        return;
    }
    m_thread = std::thread([this] { watch(); });
}

FaultDriver::~FaultDriver() {
    finish();
}

bool FaultDriver::finish() {
    // Set before the join: if the trigger frame never came, watch() would loop on and the join
    // would not return.
    m_stop = true;
    if (m_thread.joinable()) {
        m_thread.join();
    }
    return m_done;
}

// Frames are counted over the whole transcript, so it must be empty when the action starts for
// trigger_frame to count the action's own.
void FaultDriver::watch() {
    // The exchange that the trigger frame opens is already under way when the frame shows in the
    // transcript, so changing the faults now reaches only later exchanges. The transcript is
    // looked at once more after the stop, so a trigger that came just before it still counts.
    while (m_sim.transcript().size() < m_plan.trigger_frame) {
        if (m_stop) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    switch (m_plan.during) {
    case FaultPlan::During::Heal:
        m_sim.set_faults(SimFaults());
        break;
    case FaultPlan::During::Garbage:
        m_sim.set_faults(SimFaults());
        m_sim.send_raw(line_noise());
        break;
    case FaultPlan::During::Unplug:
        m_sim.unplug();
        break;
    case FaultPlan::During::Nothing:
        break;
    }
    m_done = true;
}

bool replug(LoggerSimulator &sim) {
    sim.stop();
    sim.set_faults(SimFaults());
    if (!sim.start()) {
        return false;
    }
    // The new path is known only after start(); if that fails, the variable keeps the old one.
    qputenv("TALMUR_MOTION_EXTRA_PORTS", QFile::encodeName(sim.device_path()));
    return true;
}
