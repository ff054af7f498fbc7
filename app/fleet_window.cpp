/*
 * Keeps a table of loggers and three plots in step with a history that changes while the window is
 * open. refresh() asks the reader for the table; the answer replaces the model's rows, selects the
 * same logger again and asks for its series, and that second answer draws the plots. m_selected
 * decides whether a series is still wanted. m_table_reading allows one table read at a time, and
 * m_read_again remembers changes that came during a read or while the window was hidden.
 */
#include "app/fleet_window.h"

#include "app/fleet_charts.h"
#include "app/screen_fit.h"
#include "history/fleet_reader.h"
#include "history/history_watch.h"
#include "ui/ui_fleetwindow.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QImage>
#include <QItemSelectionModel>
#include <QSaveFile>
#include <QShowEvent>
#include <QTimer>

using namespace QtCharts;

namespace {

QString default_export_choice(QWidget *parent, const QString &suggested) {
    return QFileDialog::getSaveFileName(parent, QStringLiteral("Export the fleet"), suggested,
                                        QStringLiteral("CSV files (*.csv)"));
}

// Replaces whatever the view showed, which the view does not delete itself.
void set_chart(QChartView *view, QChart *chart) {
    QChart *old = view->chart();
    view->setChart(chart);
    // Deleted only after the swap, so the view never points at a chart that is gone.
    delete old;
}

// QSaveFile collects the bytes in a temporary file and replaces the target at commit(), so a short
// write or a full disk leaves an existing file as it was.
bool save_whole(const QString &path, const QByteArray &bytes, QString *error) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        *error = QStringLiteral("%1 cannot be written: %2")
                     .arg(QDir::toNativeSeparators(path), file.errorString());
        return false;
    }
    return true;
}

bool save_image(const QString &path, const QImage &image, QString *error) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG") || !file.commit()) {
        *error = QStringLiteral("%1 cannot be written: %2")
                     .arg(QDir::toNativeSeparators(path), file.errorString());
        return false;
    }
    return true;
}

} // namespace

FleetWindow::FleetWindow(const QString &history_path, QWidget *parent)
    : QWidget(parent), ui(std::make_unique<Ui_FleetWindow>()), m_history_path(history_path),
      m_reader(new FleetReader(history_path, this)), m_choose_export(&default_export_choice) {
    ui->setupUi(this);
    // Taken before the first fit, which may shrink the window: later fits start from this size
    // again.
    m_laid_out_size = size();
    fit_to_screen(available_geometry(this));
    m_filter.setSourceModel(&m_model);
    ui->table->setModel(&m_filter);
    ui->table->sortByColumn(0, Qt::AscendingOrder);
    clear_plots();

    // The ages are in minutes at their finest; a window left open keeps them true.
    constexpr int kAgeTickMs = 30 * 1000;
    m_age_clock = new QTimer(this);
    m_age_clock->setInterval(kAgeTickMs);
    connect(m_age_clock, &QTimer::timeout, this,
            [this] { m_model.set_now(QDateTime::currentMSecsSinceEpoch()); });
    m_age_clock->start();

    connect(ui->search, &QLineEdit::textChanged, &m_filter, &FleetFilterModel::set_id_filter);
    connect(ui->unsaved_only, &QCheckBox::toggled, &m_filter, &FleetFilterModel::set_unsaved_only);
    // setModel() above made this selection model, so the connection cannot come earlier; setting
    // another model would need it made again.
    connect(ui->table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &FleetWindow::on_selection_changed);
    // A filter that hides the selected row takes its selection, and so its plots, with it.
    connect(&m_filter, &QAbstractItemModel::rowsRemoved, this, &FleetWindow::on_selection_changed);
    connect(&m_filter, &QAbstractItemModel::layoutChanged, this,
            &FleetWindow::on_selection_changed);
    connect(ui->export_button, &QPushButton::clicked, this, &FleetWindow::export_files);
    connect(m_reader, &FleetReader::table_read, this, &FleetWindow::on_table_read);
    connect(m_reader, &FleetReader::series_read, this, &FleetWindow::on_series_read);
    connect(m_reader, &FleetReader::failed, this, &FleetWindow::on_read_failed);
    refresh();
}

FleetWindow::~FleetWindow() = default;

void FleetWindow::update_state(State state, const QString &problem) {
    m_state = state;
    switch (state) {
    case State::Reading:
        if (m_model.rowCount() == 0) {
            ui->summary->setText(QStringLiteral("Reading the history\u2026"));
        }
        break;
    case State::Shown: {
        int unsaved = 0;
        // Counts the whole model, not the filtered rows: with 12 loggers and 3 matching the
        // search, the line still says 12.
        for (const FleetTableRow &row : m_model.rows()) {
            unsaved += row.fleet.all_saved() ? 0 : 1;
        }
        ui->summary->setText(QStringLiteral("%1 loggers, %2 with unsaved data")
                                 .arg(m_model.rowCount())
                                 .arg(unsaved));
        break;
    }
    case State::Failed:
        ui->summary->setText(QStringLiteral("Cannot read the history: ") + problem);
        break;
    }
    // After a failed read the table may still hold rows from an earlier one; the button stays off
    // until a read succeeds.
    ui->export_button->setEnabled(state == State::Shown);
}

void FleetWindow::refresh() {
    // Calls during a read fold into one: five of them lead to a single further read, started when
    // the running one ends, or at the next show if the window is hidden by then.
    if (m_table_reading) {
        m_read_again = true;
        return;
    }
    m_table_reading = true;
    m_read_again = false;
    update_state(State::Reading);
    m_reader->read_table();
}

void FleetWindow::fit_to_screen(const QRect &available) {
    fit_window(this, m_laid_out_size, available);
}

void FleetWindow::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) {
        // Some window systems tell the frame at once, others once they have put the window on
        // the screen.
        fit_to_screen(available_geometry(this));
        QTimer::singleShot(0, this, [this] { fit_to_screen(available_geometry(this)); });
    }
    // Makes up for changes noted while hidden. If a read is still running, its end sees the flag
    // instead.
    if (m_read_again && !m_table_reading) {
        refresh();
    }
}

// Runs when a read ends, failed or not, so a history that could not be read at first is still
// watched. The watch is made once.
void FleetWindow::watch_history() {
    // Only from here on: opening the reader's connections makes the history's side files, which
    // would look like a write and read everything once more.
    if (!m_watch) {
        m_watch = new HistoryWatch(m_history_path, this);
        connect(m_watch, &HistoryWatch::changed, this, &FleetWindow::on_history_changed);
    }
}

void FleetWindow::history_written() {
    // Before the first read the watch is not there yet, and that read sees the event anyway.
    if (m_watch) {
        m_watch->written();
    }
}

void FleetWindow::on_history_changed() {
    // A hidden window reads once it is shown again.
    if (isVisible()) {
        refresh();
    } else {
        m_read_again = true;
    }
}

void FleetWindow::on_table_read(const QVector<FleetTableRow> &rows) {
    m_table_reading = false;
    watch_history();
    const std::optional<quint32> selected = m_selected;
    const bool first = m_model.rowCount() == 0;
    m_model.set_rows(rows);
    // Only when the table was empty: later reads keep the column widths the user has set.
    if (first) {
        ui->table->resizeColumnsToContents();
    }
    update_state(State::Shown);
    // The reset took the selection; the same logger stays selected, with its plots read again.
    if (!selected || !select_logger(*selected)) {
        on_selection_changed();
    } else {
        // on_selection_changed() ignores a logger that is already m_selected, so without this
        // request the plots would keep the old events.
        m_reader->read_series(*selected);
    }
    emit table_filled(m_model.rowCount());
    if (m_read_again && isVisible()) {
        refresh();
    }
}

// The rows of an earlier read stay in the table. A failure is not retried by itself; only a change
// noted meanwhile starts a new read here.
void FleetWindow::on_read_failed(const QString &text) {
    m_table_reading = false;
    watch_history();
    update_state(State::Failed, text);
    if (m_read_again && isVisible()) {
        refresh();
    }
}

// Searches the rows the filter lets through, so a logger hidden by the search text or the check
// box is not found.
bool FleetWindow::select_logger(quint32 logger_id) {
    for (int row = 0; row < m_filter.rowCount(); ++row) {
        const QModelIndex index = m_filter.index(row, 0);
        if (index.data(FleetTableModel::kLoggerIdRole).toLongLong() == logger_id) {
            // The Rows flag is needed: selectedRows(), which on_selection_changed() reads, reports
            // only rows selected in full.
            ui->table->selectionModel()->setCurrentIndex(
                index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            ui->table->scrollTo(index);
            return true;
        }
    }
    return false;
}

void FleetWindow::on_selection_changed() {
    const QModelIndexList rows = ui->table->selectionModel()->selectedRows();
    if (rows.isEmpty()) {
        m_selected.reset();
        clear_plots();
        return;
    }
    const auto logger_id =
        static_cast<quint32>(rows.first().data(FleetTableModel::kLoggerIdRole).toLongLong());
    // One change can bring several signals, and sorting brings one without changing the logger; a
    // repeated id causes no read.
    if (m_selected == logger_id) {
        return;
    }
    // Set before the request, since on_series_read() drops an answer for any other id.
    m_selected = logger_id;
    m_reader->read_series(logger_id);
}

// Click 7 and then 9, and a late answer for 7 is dropped. With nothing selected, m_selected equals
// no id and the plots stay cleared.
void FleetWindow::on_series_read(const LoggerSeries &series) {
    // The answer to a selection the user has since left.
    if (m_selected != series.logger_id) {
        return;
    }
    show_plots(series);
    emit plots_shown(series.logger_id);
}

void FleetWindow::show_plots(const LoggerSeries &series) {
    set_chart(ui->voltage_plot, voltage_chart(series));
    set_chart(ui->clock_plot, clock_chart(series));
    set_chart(ui->blocks_plot, blocks_chart(series));
}

void FleetWindow::clear_plots() {
    for (QChartView *view : {ui->voltage_plot, ui->clock_plot, ui->blocks_plot}) {
        auto *chart = new QChart;
        chart->setTitle(QStringLiteral("Select a logger to see its history"));
        chart->legend()->hide();
        set_chart(view, chart);
    }
}

QStringList FleetWindow::export_to(const QString &csv_path, QString *error) {
    QVector<FleetTableRow> shown;
    for (int row = 0; row < m_filter.rowCount(); ++row) {
        // Walked in the filter's order and mapped back to the model, so the CSV has the rows in
        // the order seen on the screen.
        shown.append(m_model.rows().at(m_filter.mapToSource(m_filter.index(row, 0)).row()));
    }
    QStringList written;
    if (!save_whole(csv_path, fleet_table_csv(shown), error)) {
        return {};
    }
    written << csv_path;
    if (!m_selected) {
        return written;
    }
    const QFileInfo csv(csv_path);
    // fleet.csv with logger 12 gives fleet-logger-12-voltage.png and its siblings in the same
    // folder. Only the last suffix is cut: fleet.v2.csv keeps fleet.v2.
    const QString base =
        csv.dir().filePath(csv.completeBaseName() + QStringLiteral("-logger-%1").arg(*m_selected));
    const std::pair<QChartView *, const char *> plots[] = {
        {ui->voltage_plot, "-voltage.png"},
        {ui->clock_plot, "-clock.png"},
        {ui->blocks_plot, "-blocks.png"},
    };
    for (const auto &[view, suffix] : plots) {
        const QString path = base + QLatin1String(suffix);
        if (!save_image(path, view->grab().toImage(), error)) {
            return {};
        }
        written << path;
    }
    return written;
}

void FleetWindow::export_files() {
    const QString suggested = QDir(QDir::homePath())
                                  .filePath(QStringLiteral("Documents/fleet-%1.csv")
                                                .arg(QDate::currentDate().toString(Qt::ISODate)));
    const QString path = m_choose_export(this, suggested);
    if (path.isEmpty()) {
        return;
    }
    QString error;
    const QStringList written = export_to(path, &error);
    // An empty list can only mean failure, as success has at least the CSV's path in it.
    if (written.isEmpty()) {
        ui->summary->setText(QStringLiteral("Export failed: ") + error);
        return;
    }
    QStringList names;
    for (const QString &file : written) {
        names << QFileInfo(file).fileName();
    }
    ui->summary->setText(QStringLiteral("Exported ") + names.join(QStringLiteral(", ")));
}
