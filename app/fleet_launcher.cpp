/*
 * Ties a button to a single fleet window, made on first use and kept afterwards. An empty history
 * path or a non-empty off text bars the way: update_button() shows that on the button, and open()
 * tests it again for callers that do not come through the button.
 */
#include "app/fleet_launcher.h"

#include "app/fleet_window.h"

#include <QAbstractButton>

QString fleet_switched_off_text() {
    return QStringLiteral("History is switched off (TALMUR_MOTION_HISTORY=off): there is no fleet "
                          "to show.");
}

FleetLauncher::FleetLauncher(const QString &history_path, const QString &off_text, QObject *parent)
    : QObject(parent), m_history_path(history_path), m_off_text(off_text) {}

// Defined here, where FleetWindow is a complete type, because the unique_ptr has to delete it.
FleetLauncher::~FleetLauncher() = default;

void FleetLauncher::attach(QAbstractButton *button) {
    m_button = button;
    connect(button, &QAbstractButton::clicked, this, &FleetLauncher::open);
    update_button();
}

// Only later openings are barred; a window already open stays open.
void FleetLauncher::history_off(const QString &text) {
    m_off_text = text;
    update_button();
}

void FleetLauncher::history_written() {
    if (m_window) {
        m_window->history_written();
    }
}

void FleetLauncher::update_button() {
    // Null before attach(), and again once the button has been destroyed, since a QPointer clears
    // itself.
    if (!m_button) {
        return;
    }
    const bool usable = !m_history_path.isEmpty() && m_off_text.isEmpty();
    m_button->setEnabled(usable);
    m_button->setToolTip(
        usable ? QStringLiteral("Every logger of the history, in a table and plots") : m_off_text);
}

void FleetLauncher::open() {
    if (m_history_path.isEmpty() || !m_off_text.isEmpty()) {
        return;
    }
    if (!m_window) {
        m_window = std::make_unique<FleetWindow>(m_history_path);
        m_window->setAttribute(Qt::WA_QuitOnClose, false);
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}
