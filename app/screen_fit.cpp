/*
 * Keeps a window, frame included, within the free area of its screen. fit_window() takes the
 * frame's margins, shrinks the wanted size to what they leave, and then moves a visible window
 * only if it still reaches outside.
 */
#include "app/screen_fit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace {

// A title bar and thin borders, as most window systems draw them, until the real frame is known.
const QMargins kUsualFrame(4, 32, 4, 4);

} // namespace

QMargins window_frame(const QWidget *window) {
    if (window->isVisible()) {
        const QRect outer = window->frameGeometry();
        const QRect inner = window->geometry();
        const QMargins measured(inner.left() - outer.left(), inner.top() - outer.top(),
                                outer.right() - inner.right(), outer.bottom() - inner.bottom());
        // A visible window that shows no frame at all falls through to the usual margins.
        if (!measured.isNull()) {
            return measured;
        }
    }
    return kUsualFrame;
}

QSize fitted_size(const QSize &wanted, const QRect &available, const QMargins &frame) {
    const int width = available.width() - frame.left() - frame.right();
    const int height = available.height() - frame.top() - frame.bottom();
    // With 1366x728 free and the usual frame, 1358x692 is left; the lower bound of 1 holds when
    // the frame alone fills the area.
    return QSize(std::max(1, std::min(wanted.width(), width)),
                 std::max(1, std::min(wanted.height(), height)));
}

QRect available_geometry(const QWidget *window) {
    const QScreen *screen = window->screen();
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    return screen ? screen->availableGeometry() : QRect(QPoint(0, 0), window->size());
}

void fit_window(QWidget *window, const QSize &wanted, const QRect &available) {
    const QMargins frame = window_frame(window);
    window->resize(fitted_size(wanted, available, frame));
    if (!window->isVisible()) {
        return;
    }
    const QRect outer = window->frameGeometry();
    // QRect::right() is left + width - 1, hence the + 1. The outer max() wins when the frame is
    // wider than the area, so the left edge stays in view.
    const int x =
        std::max(available.left(), std::min(outer.left(), available.right() + 1 - outer.width()));
    const int y =
        std::max(available.top(), std::min(outer.top(), available.bottom() + 1 - outer.height()));
    if (x != outer.left() || y != outer.top()) {
        window->move(x, y);
    }
}
