#pragma once

#include <QtGlobal>

struct ClockDrift;
class IntactFiles;
class QLabel;
class QPushButton;
class QStatusBar;

// What the window shows in its status bar, below the fixed layout. The bar is rebuilt with the
// rest of the window at every initialisation, so one of these is made for each new bar; its
// widgets are children of the bar and go with it.
class StatusBarItems final {
public:
    explicit StatusBarItems(QStatusBar *bar);
    StatusBarItems(const StatusBarItems &) = delete;
    StatusBarItems &operator=(const StatusBarItems &) = delete;

    // The logger clock's offset from this computer's, from the last configuration read; red when
    // it is far enough off to matter.
    void show_clock_offset(qint64 offset_seconds);
    // Nothing known about the logger's clock (no read yet, or the clock was not reported).
    void clear_clock_offset();

    // Beside the offset: how fast the clock ran off since this computer last set it, as the
    // history knows it. Cleared by every new offset, so a figure never outlives its read.
    void show_clock_drift(const ClockDrift &drift);
    void clear_clock_drift();

    // At the right end: opens the Station window, and beside it the Fleet view.
    QPushButton *station_button() const { return m_station; }
    QPushButton *fleet_button() const { return m_fleet; }

private:
    QLabel *m_clock_offset = nullptr;
    QLabel *m_clock_drift = nullptr;
    QPushButton *m_station = nullptr;
    QPushButton *m_fleet = nullptr;
};

// While `intact` hashes (on a worker), the bar says what and how far ("checking the saved files of
// 501: 1.2 of 3.4 GiB"), as the command line does. Each step is handed to this (the GUI) thread
// through a queued call; the worker never waits for the window. Set before the first question.
void show_checking_on(QStatusBar *bar, IntactFiles &intact);
