#pragma once

#include "app/station_model.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class QTimer;
class Station;
class Ui_StationWindow;

// "Talmur Motion — Station": the command line's station for people who do not use a terminal.
// Every logger plugged in is synced into the folder and then, as asked, erased once all is saved,
// set up from a profile or plan, given the time and set recording; one row per port tells where
// each one is and what the person has to do. The core Station does every exchange off this
// thread; the window only turns its events into rows, and shows them at most every kRepaintMs.
class StationWindow final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StationWindow)

public:
    // The run's options, as `talmur-motion --station` takes them; the controls start with these.
    struct Options {
        QStringList port_globs; // empty: every serial port
        QString folder;         // empty: ~/Documents
        bool erase_when_saved = false;
        QString profile;
        QString plan; // a .csv plan; a profile and a plan are never both given
        bool set_time = false;
        bool activate = false;
    };

    // `history_path` empty: the station records no history.
    StationWindow(const Options &options, const QString &history_path, QWidget *parent = nullptr);
    ~StationWindow() override;

    // The folder or settings file the Choose… buttons take; an empty answer changes nothing. A
    // file dialog unless replaced (tests answer it).
    using Chooser = std::function<QString(QWidget *parent, const QString &current)>;
    void set_folder_chooser(Chooser chooser) { m_choose_folder = std::move(chooser); }
    void set_settings_chooser(Chooser chooser) { m_choose_settings = std::move(chooser); }

    // The size it was made for where the screen's free area holds it, else that area.
    void fit_to_screen(const QRect &available);

    // Start and Stop as their buttons do. start() is false when the run was refused (the folder,
    // the settings file), which the summary line says; no logger was touched then.
    bool start();
    void stop();
    bool running() const;

    const StationTableModel &table_model() const { return m_model; }

    // The table is shown at most this often while loggers work: four times a second keeps the
    // bars moving, and each repaint of twenty rows of bars costs the thread about as much as
    // two hundred of the station's events (bench_window --station).
    static constexpr int kRepaintMs = 250;

signals:
    // Each of the station's events, once its row has taken it (for whoever follows the run as it
    // goes, as the tests do).
    void station_event(const StationEvent &event);
    // Every logger has ended after Stop: the summary stays in the window.
    void run_finished();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    // What the window is doing; every control's state is made from it in update_state().
    enum class State { Idle, Running, Stopping, Ended };
    void update_state(State state);

    void on_event(const StationEvent &event);
    void on_finished();
    // Shows what the events changed since the last repaint.
    void show_rows();
    void choose_folder();
    void choose_settings();
    QString options_text() const;

    std::unique_ptr<Ui_StationWindow> ui;
    QString m_history_path;
    StationTableModel m_model;
    std::unique_ptr<Station> m_station;
    QTimer *m_repaint = nullptr;
    Chooser m_choose_folder;
    Chooser m_choose_settings;
    State m_state = State::Idle;
    QString m_started_at;
    QString m_run_note; // what the run said of itself: no logger found, history off
    bool m_close_when_done = false;
    QSize m_laid_out_size;
};
