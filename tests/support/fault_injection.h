#pragma once

#include "tools/sim/logger_simulator.h"

#include <QByteArray>
#include <QMetaType>

#include <atomic>
#include <thread>

// How the simulated logger misbehaves during one user action. Exchange numbers in `faults` count
// from 1 at the action (the first exchange the action starts is 1), not from the simulator's
// start; apply() shifts them.
struct FaultPlan {
    enum class During {
        Nothing,
        Heal,    // the logger behaves again from the next exchange on
        Garbage, // line noise arrives instead of the replies, then the logger behaves again
        Unplug,  // the cable is pulled while the tool waits for a reply
    };

    SimFaults faults;
    // What happens once the tool has sent this many frames in the action (0: nothing).
    int trigger_frame = 0;
    During during = During::Nothing;
    // The stray bytes must be waiting in the tool's input before the action starts.
    bool stray_waits = false;

    // Sets the faults on the simulator, whose exchanges so far are numbered up to `base`.
    void apply(LoggerSimulator &sim, int base) const;
};
Q_DECLARE_METATYPE(FaultPlan)

namespace plans {

// The logger stops answering from exchange `exchange` of the action on (a flat battery).
FaultPlan silence(int exchange);
// Every reply of the exchanges with this opcode (0: any) stops after `bytes` bytes. With `heal`,
// only the exchange that the tool opens with frame `trigger_frame` is cut.
FaultPlan cut(quint8 opcode, int bytes, int trigger_frame, bool heal);
// Line noise instead of the replies of exchange `exchange`, which the tool opens with frame
// `trigger_frame`.
FaultPlan garbage(int exchange, int trigger_frame);
// A stale acknowledge reporting success waits in the input when exchange `exchange` starts.
FaultPlan stray(int exchange, quint8 opcode);
// Acknowledge `ack_index` (-1: every one) of the exchanges with this opcode reports failure.
FaultPlan status(quint8 opcode, int ack_index);
// The cable is pulled while the tool waits for the first reply to exchange `exchange`, which it
// opens with frame `trigger_frame`.
FaultPlan unplug(int exchange, int trigger_frame);

} // namespace plans

// Bytes that are no frame at all, with no zero byte, so no status position reads as success.
QByteArray line_noise();

// Carries out the plan's action on the simulator from a thread of its own, while the window's
// thread is blocked in the exchange. Lives for the duration of the user action.
class FaultDriver {
public:
    FaultDriver(LoggerSimulator &sim, const FaultPlan &plan);
    ~FaultDriver();
    FaultDriver(const FaultDriver &) = delete;
    FaultDriver &operator=(const FaultDriver &) = delete;

    // Ends the watch once the user action is over. True when the planned action has happened (or
    // none was planned).
    bool finish();

private:
    void watch();

    LoggerSimulator &m_sim;
    const FaultPlan m_plan;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

// Plays a logger plugged back in: the simulator starts again on a new pty, healthy, and the port
// list of the tool learns its path.
bool replug(LoggerSimulator &sim);
