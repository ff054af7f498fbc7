#pragma once

#include "app/station_window.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class QAbstractButton;

// The status bar's Station… button and the one Station window it opens. Like the Fleet window it
// belongs to no other window; closed while loggers work, it stops them and goes once they have.
class StationLauncher final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StationLauncher)

public:
    // The history the station records to; empty when history is off.
    explicit StationLauncher(const QString &history_path, QObject *parent = nullptr);
    ~StationLauncher() override;

    // The button of a freshly built status bar.
    void attach(QAbstractButton *button);

    // Shows the window, making it the first time; raises it when it is open already.
    void open();
    StationWindow *window() const { return m_window.get(); }

private:
    QString m_history_path;
    QPointer<QAbstractButton> m_button;
    std::unique_ptr<StationWindow> m_window;
};
