#pragma once

#include "app/fleet_model.h"
#include "history/fleet_series.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class FleetReader;
class HistoryWatch;
class QTimer;
class Ui_FleetWindow;

// "Talmur Motion — Fleet": every logger of the history in a table, the selected one's voltage,
// clock and blocks in plots below it. The history is read by a FleetReader on its own thread; the
// window only shows what comes back, and reads again whenever the history is written (a server's
// history also every HistoryWatch::kServerPollMs, for the other stations' writes).
class FleetWindow final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FleetWindow)

public:
    explicit FleetWindow(const QString &history_path, QWidget *parent = nullptr);
    ~FleetWindow() override;

    // Where Export… writes the table (the plots go beside it); an empty answer exports nothing.
    // A file dialog unless replaced (tests answer it).
    using ExportChooser = std::function<QString(QWidget *parent, const QString &suggested)>;
    void set_export_chooser(ExportChooser chooser) { m_choose_export = std::move(chooser); }

    // The size it was made for where the screen's free area holds it, else that area.
    void fit_to_screen(const QRect &available);

    // Reads the history again; a read already running is followed by one more.
    void refresh();
    // This program wrote to the history; a server's history does not tell the window itself.
    void history_written();
    // Writes the table as shown (filtered and sorted) as CSV at csv_path, and the selected
    // logger's plots beside it as PNG. The files written; empty, with `error` set, on failure.
    QStringList export_to(const QString &csv_path, QString *error);

    const FleetTableModel &table_model() const { return m_model; }
    const FleetFilterModel &shown_rows() const { return m_filter; }
    // The logger whose plots are shown, or asked for.
    std::optional<quint32> selected_logger() const { return m_selected; }
    // Selects the logger's row as a click would; false when no shown row has that id.
    bool select_logger(quint32 logger_id);

signals:
    // The table holds what the last read found.
    void table_filled(int loggers);
    // The plots show the logger's events as last read.
    void plots_shown(quint32 logger_id);

protected:
    void showEvent(QShowEvent *event) override;

private:
    // What the window is doing, said in the line above the table.
    enum class State { Reading, Shown, Failed };
    void update_state(State state, const QString &problem = QString());

    void on_table_read(const QVector<FleetTableRow> &rows);
    void on_series_read(const LoggerSeries &series);
    void on_read_failed(const QString &text);
    void watch_history();
    void on_history_changed();
    void on_selection_changed();
    void show_plots(const LoggerSeries &series);
    void clear_plots();
    void export_files();

    std::unique_ptr<Ui_FleetWindow> ui;
    QString m_history_path;
    FleetTableModel m_model;
    FleetFilterModel m_filter;
    FleetReader *m_reader = nullptr;
    HistoryWatch *m_watch = nullptr;
    // Ages the verdicts ("checked 2 h ago") while nothing is written.
    QTimer *m_age_clock = nullptr;
    ExportChooser m_choose_export;
    State m_state = State::Reading;
    bool m_table_reading = false;
    // The history was written while a read ran, or while the window was hidden.
    bool m_read_again = false;
    std::optional<quint32> m_selected;
    QSize m_laid_out_size;
};
