#pragma once

#include <QObject>

// Turns the system's requests to stop into stop_requested() on the thread that made this object,
// so a logout or Ctrl+C stops a running download the way its Cancel button does (whole blocks, a
// closed file, a written receipt) instead of killing the process in the middle of a block. On
// Linux these are SIGTERM and SIGINT; on Windows the console's Ctrl+C (reported as SIGINT),
// Ctrl+Break and closing the console or the session (reported as SIGTERM). Each platform catches
// them in a file of its own and hands them over here. One instance at a time; the previous
// handlers come back when it is destroyed.
class StopSignals final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StopSignals)

public:
    explicit StopSignals(QObject *parent = nullptr);
    ~StopSignals() override;

    // False when the handlers could not be installed (another instance exists, or the system
    // refused); the process then keeps the default behaviour.
    bool is_active() const { return m_active; }

signals:
    void stop_requested(int signal_number);

private:
    bool m_active = false;
};
