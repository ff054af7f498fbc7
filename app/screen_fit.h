#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

class QWidget;

// A window keeps the size it was laid out for wherever the screen's free area (the screen less
// its taskbars and panels) holds it, frame and title bar included; on a smaller screen it takes
// that area instead, and its content scrolls or shrinks.

// The frame the window system puts around `window`: measured once it is shown, a usual title bar
// and border before.
QMargins window_frame(const QWidget *window);

// At most `wanted`, and no larger than `available` once `frame` is added.
QSize fitted_size(const QSize &wanted, const QRect &available, const QMargins &frame);

// The free area of the screen the window is on (or will open on).
QRect available_geometry(const QWidget *window);

// Resizes the window to fitted_size() and, when it is shown, moves it back into the free area if
// it reaches beyond it.
void fit_window(QWidget *window, const QSize &wanted, const QRect &available);
