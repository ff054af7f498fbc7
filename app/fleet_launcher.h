#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class FleetWindow;
class QAbstractButton;

// The status bar's Fleet… button and the one Fleet window it opens. The window belongs to no other
// window, so it neither moves the main window's children nor keeps the program running once the
// main window has closed.
class FleetLauncher final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FleetLauncher)

public:
    // The history the window records to; history_path empty when history is off, and off_text
    // then says why.
    FleetLauncher(const QString &history_path, const QString &off_text, QObject *parent = nullptr);
    ~FleetLauncher() override;

    // The button of a freshly built status bar.
    void attach(QAbstractButton *button);
    // History stopped working during the run: the button says so and opens nothing more.
    void history_off(const QString &text);

    // This program recorded events: an open window reads again.
    void history_written();

    // Shows the window, making it the first time; raises it when it is open already.
    void open();
    FleetWindow *window() const { return m_window.get(); }

private:
    void update_button();

    QString m_history_path;
    QString m_off_text;
    QPointer<QAbstractButton> m_button;
    std::unique_ptr<FleetWindow> m_window;
};

// The tooltip of a Fleet… button that cannot open the view when history is switched off.
QString fleet_switched_off_text();
