/*
 * Opens one Station window from a button's click: the first open() builds it with the history
 * path, and later ones bring the same window back.
 */
#include "app/station_launcher.h"

#include <QAbstractButton>

StationLauncher::StationLauncher(const QString &history_path, QObject *parent)
    : QObject(parent), m_history_path(history_path) {}

StationLauncher::~StationLauncher() = default;

void StationLauncher::attach(QAbstractButton *button) {
    m_button = button;
    button->setToolTip(QStringLiteral("Every logger plugged into this computer, synced and set "
                                      "up one after the other"));
    connect(button, &QAbstractButton::clicked, this, &StationLauncher::open);
}

void StationLauncher::open() {
    if (!m_window) {
        m_window = std::make_unique<StationWindow>(StationWindow::Options(), m_history_path);
        // Qt leaves this window out when it decides whether the last window has closed.
        m_window->setAttribute(Qt::WA_QuitOnClose, false);
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}
