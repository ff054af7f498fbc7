#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM and SIGINT into stop_requested() on the thread that made this object, so a logout
// or Ctrl+C stops a running download the way its Cancel button does (whole blocks, a closed file, a
// written receipt) instead of killing the process in the middle of a block. The handler only
// writes a byte to a socket; everything else happens in the event loop. One instance at a time;
// the previous handlers come back when it is destroyed.
class StopSignals final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StopSignals)

public:
    explicit StopSignals(QObject *parent = nullptr);
    ~StopSignals() override;

    // False when the handlers could not be installed (another instance exists, or the system
    // refused); the process then keeps the default behaviour.
    bool is_active() const { return m_notifier != nullptr; }

signals:
    void stop_requested(int signal_number);

private:
    void drain();

    QSocketNotifier *m_notifier = nullptr;
};
