/*
 * Runs a station session from a window: the controls become a StationRequest, and a Station built
 * from it reports back through events. Each event goes into the table model at once, but the table
 * and tally are refreshed by a timer, so a burst of events costs one repaint. The state decides
 * which controls are enabled and how the tally begins, and it changes only through update_state().
 * A run goes from Running to Ended, passing through Stopping when it is asked to stop, and closing
 * the window in mid-run waits for that end.
 */
#include "app/station_window.h"

#include "app/screen_fit.h"
#include "config/profile.h"
#include "report/documents_folder.h"
#include "session/station.h"
#include "ui/ui_stationwindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QPainter>
#include <QShowEvent>
#include <QStyledItemDelegate>
#include <QTimer>

namespace {

// A cancelled dialog returns an empty string, which choose_folder() takes as "keep what is there".
QString default_folder_choice(QWidget *parent, const QString &current) {
    return QFileDialog::getExistingDirectory(parent, QStringLiteral("The data folder"), current);
}

QString default_settings_choice(QWidget *parent, const QString &current) {
    return QFileDialog::getOpenFileName(
        parent, QStringLiteral("A profile or a plan"), current,
        QStringLiteral("Profiles and plans (*.txt *.csv);;All files (*)"));
}

// "2026-12-16T09:46:00Z", as the command line writes a moment.
QString utc_now_text() {
    // Qt::ISODate leaves out milliseconds, and a UTC time gets the trailing Z.
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
}

// The suffix alone decides, in either case: "SITE.CSV" is a plan, and whatever ends otherwise is
// read as a profile. The file is not opened here.
bool is_plan_file(const QString &path) {
    return path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive);
}

// A sensor's cell while its download runs: a bar of blocks saved of those on the logger, the
// numbers on it. Every other cell is drawn as usual.
class StationDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override {
        // The base class fills in the option first; the elide mode set below has to come after it
        // to last.
        QStyledItemDelegate::initStyleOption(option, index);
        // A long port name keeps its end, which tells the ports of a hub apart; words keep
        // their start.
        option->textElideMode =
            index.column() == StationTableModel::kPort ? Qt::ElideLeft : Qt::ElideRight;
    }

public:
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override {
        // The model marks a running download by answering this role; an invalid value means an
        // ordinary cell.
        const QVariant to_fetch = index.data(StationTableModel::kToFetchRole);
        if (!to_fetch.isValid()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionProgressBar bar;
        bar.rect = option.rect.adjusted(2, 2, -2, -2);
        bar.minimum = 0;
        // At least 1, since a range of 0 to 0 is how Qt asks for a busy indicator: with nothing to
        // fetch the range is 0 to 1 and the bar stays empty.
        bar.maximum = static_cast<int>(std::max<qint64>(1, to_fetch.toLongLong()));
        bar.progress = static_cast<int>(index.data(StationTableModel::kFetchedRole).toLongLong());
        bar.text = index.data(Qt::DisplayRole).toString();
        bar.textVisible = true;
        bar.textAlignment = Qt::AlignCenter;
        bar.state = option.state | QStyle::State_Horizontal;
        const QWidget *widget = option.widget;
        // The view's own style keeps the bar in keeping with the rest of the table; an option
        // without a widget falls back to the application's.
        QStyle *style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ProgressBar, &bar, painter, widget);
    }
};

} // namespace

StationWindow::StationWindow(const Options &options, const QString &history_path, QWidget *parent)
    : QWidget(parent), ui(std::make_unique<Ui_StationWindow>()), m_history_path(history_path),
      m_repaint(new QTimer(this)), m_choose_folder(&default_folder_choice),
      m_choose_settings(&default_settings_choice) {
    ui->setupUi(this);
    // Taken before the first fit, so that later fits aim at the laid-out size and not at one
    // already shrunk for a small screen.
    m_laid_out_size = size();
    fit_to_screen(available_geometry(this));
    ui->table->setModel(&m_model);
    ui->table->setItemDelegate(new StationDelegate(ui->table));
    ui->table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    const int digits = ui->table->fontMetrics().horizontalAdvance(QStringLiteral("000000/000000"));
    // Relies on the sensor columns being contiguous and ending just before the step column; a
    // column put between them would get this width too.
    for (int column = StationTableModel::kFirstSensor; column < StationTableModel::kStepColumn;
         ++column) {
        ui->table->setColumnWidth(column, digits + 16);
    }
    const QFontMetrics metrics = ui->table->fontMetrics();
    // A sample of wide text for each column, measured in the table's font so that widths follow
    // the font. 4294967295 is the largest 32-bit unsigned number.
    const std::pair<int, const char *> widest[] = {
        {StationTableModel::kPort, "/dev/ttyUSB00"},
        {StationTableModel::kLogger, "4294967295"},
        {StationTableModel::kBattery, "Battery"},
        {StationTableModel::kClock, "-00 d 00 h"},
    };
    for (const auto &[column, text] : widest) {
        ui->table->setColumnWidth(column, metrics.horizontalAdvance(QLatin1String(text)) + 16);
    }
    ui->table->setColumnWidth(StationTableModel::kStepColumn,
                              ui->table->fontMetrics().horizontalAdvance(
                                  QStringLiteral("checking the saved files: 0.0 of 000.0 MiB")));

    ui->ports->setText(options.port_globs.join(QLatin1Char(' ')));
    ui->folder->setText(
        QDir::toNativeSeparators(options.folder.isEmpty() ? documents_folder() : options.folder));
    // One field serves both kinds of file, and a plan wins over a profile. start() tells them
    // apart again by suffix.
    ui->settings_file->setText(options.plan.isEmpty() ? options.profile : options.plan);
    ui->erase->setChecked(options.erase_when_saved);
    ui->set_time->setChecked(options.set_time);
    ui->activate->setChecked(options.activate);

    // Only the interval is set here; the timer runs from a successful start() to on_finished().
    m_repaint->setInterval(kRepaintMs);
    connect(m_repaint, &QTimer::timeout, this, &StationWindow::show_rows);
    connect(ui->start, &QPushButton::clicked, this, [this] { start(); });
    connect(ui->stop, &QPushButton::clicked, this, &StationWindow::stop);
    connect(ui->folder_choose, &QPushButton::clicked, this, &StationWindow::choose_folder);
    connect(ui->settings_choose, &QPushButton::clicked, this, &StationWindow::choose_settings);
    update_state(State::Idle);
}

// Defined here because the header only forward-declares Station and Ui_StationWindow, and
// unique_ptr needs the complete types to delete them.
StationWindow::~StationWindow() = default;

void StationWindow::update_state(State state) {
    // Stored before anything else, since show_rows() below reads it to choose the tally's opening
    // words.
    m_state = state;
    const bool idle = state == State::Idle || state == State::Ended;
    for (QWidget *option : std::initializer_list<QWidget *>{
             ui->ports, ui->folder, ui->folder_choose, ui->settings_file, ui->settings_choose,
             ui->erase, ui->set_time, ui->activate}) {
        option->setEnabled(idle);
    }
    ui->start->setEnabled(idle);
    ui->stop->setEnabled(state == State::Running);
    switch (state) {
    case State::Idle:
        ui->tally->setText(QStringLiteral("Not started"));
        break;
    case State::Running:
    case State::Stopping:
    case State::Ended:
        show_rows();
        break;
    }
}

// Stopping counts as running: loggers may still be finishing a block, so neither a new start nor a
// close may go ahead.
bool StationWindow::running() const {
    return m_state == State::Running || m_state == State::Stopping;
}

// Lists the chosen steps for the summary line, for example "saved into /data, erased when saved,
// clock set".
QString StationWindow::options_text() const {
    QStringList steps{QStringLiteral("saved into %1").arg(ui->folder->text())};
    if (ui->erase->isChecked()) {
        steps << QStringLiteral("erased when saved");
    }
    if (!ui->settings_file->text().isEmpty()) {
        steps << QStringLiteral("set up from %1")
                     .arg(QFileInfo(ui->settings_file->text()).fileName());
    }
    if (ui->set_time->isChecked()) {
        steps << QStringLiteral("clock set");
    }
    if (ui->activate->isChecked()) {
        steps << QStringLiteral("recording started");
    }
    return steps.join(QStringLiteral(", "));
}

// Everything that can refuse the run comes before the first change to the window's state, so a
// refusal replaces the summary but leaves the previous run's rows and tally in place.
bool StationWindow::start() {
    if (running()) {
        return false;
    }
    StationRequest request;
    // Skipping empty parts lets extra spaces pass: "a  b" gives two patterns, and a blank field
    // gives an empty list, not one empty pattern.
    request.port_globs = ui->ports->text().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    request.folder = QDir(QDir::fromNativeSeparators(ui->folder->text().trimmed())).absolutePath();
    request.erase_when_saved = ui->erase->isChecked();
    request.set_time = ui->set_time->isChecked();
    request.activate = ui->activate->isChecked();
    request.history_file = m_history_path;
    const QString settings = QDir::fromNativeSeparators(ui->settings_file->text().trimmed());
    if (!settings.isEmpty()) {
        QString error;
        // Exactly one of the two paths is filled in; the other goes in empty.
        std::optional<DeploymentPlan> plan =
            read_deployment(is_plan_file(settings) ? QString() : settings,
                            is_plan_file(settings) ? settings : QString(), error);
        if (!plan) {
            ui->summary->setText(
                QStringLiteral("Not started: %1; no logger was touched.").arg(error));
            return false;
        }
        request.plan = std::make_shared<const DeploymentPlan>(std::move(*plan));
    }
    auto station = std::make_unique<Station>(request);
    const QString problem = station->folder_problem();
    // The order matters: with a folder problem the station is never started. When start() itself
    // fails there is no text to show, hence the general wording below.
    if (!problem.isEmpty() || !station->start()) {
        ui->summary->setText(
            QStringLiteral("Not started: %1; no logger was touched.")
                .arg(problem.isEmpty() ? QStringLiteral("the folder cannot be used") : problem));
        return false;
    }
    // Destroys the previous run's Station, and its connections with it. That one is no longer
    // running, as the check at the top ensures.
    m_station = std::move(station);
    connect(m_station.get(), &Station::event, this, &StationWindow::on_event);
    connect(m_station.get(), &Station::finished, this, &StationWindow::on_finished);
    m_model.clear(request.folder);
    m_run_note.clear();
    m_started_at = utc_now_text();
    ui->summary->setText(QStringLiteral("Running since %1: every logger plugged in is %2.")
                             .arg(m_started_at, options_text()));
    m_repaint->start();
    update_state(State::Running);
    return true;
}

void StationWindow::stop() {
    if (m_state != State::Running || !m_station) {
        return;
    }
    // Set before the station is asked to stop: should it finish within that call, Ended must be
    // the last state written, not Stopping.
    update_state(State::Stopping);
    m_station->stop();
}

void StationWindow::on_event(const StationEvent &event) {
    // Applied before the signal goes out, so that a listener finds the row already up to date. The
    // table itself waits for the next repaint.
    m_model.apply(event);
    switch (event.kind) {
    case StationEvent::Kind::NoLogger:
        // Notes about the run as a whole have no row, so they are kept for the closing summary; a
        // later note replaces an earlier one.
        m_run_note = QStringLiteral("No logger answers on any of the %1 port(s) looked at.")
                         .arg(event.ports_looked_at);
        break;
    case StationEvent::Kind::HistoryOff:
        m_run_note = event.text;
        break;
    default:
        break;
    }
    emit station_event(event);
}

void StationWindow::on_finished() {
    m_repaint->stop();
    // The timer is stopped, so events since its last tick are brought in here, before the tally is
    // taken for the summary.
    m_model.flush();
    QString summary = QStringLiteral("The run from %1 to %2 ended: %3.")
                          .arg(m_started_at, utc_now_text(), station_tally_text(m_model.rows()));
    if (!m_run_note.isEmpty()) {
        summary += QLatin1Char(' ') + m_run_note;
    }
    ui->summary->setText(summary);
    // Comes before the signal and the close: listeners then see running() as false, and
    // closeEvent() lets the window go.
    update_state(State::Ended);
    emit run_finished();
    if (m_close_when_done) {
        close();
    }
}

void StationWindow::show_rows() {
    const int rows_before = m_model.rowCount();
    m_model.flush();
    // Only a change in the number of rows resizes the column, so a width the user has dragged
    // survives ordinary repaints.
    if (m_model.rowCount() != rows_before) {
        // A new port's name in full where the window has room: a hub's by-id names are long,
        // and the end that tells them apart is what a person reads.
        constexpr int kWidestPort = 420;
        ui->table->resizeColumnToContents(StationTableModel::kPort);
        // Caps the fitted width: a name needing 600 pixels gets 420, one needing 300 keeps 300.
        ui->table->setColumnWidth(
            StationTableModel::kPort,
            std::min(kWidestPort, ui->table->columnWidth(StationTableModel::kPort)));
    }
    QString tally = station_tally_text(m_model.rows());
    if (m_state == State::Stopping) {
        tally = QStringLiteral("Stopping: each logger stops after its current block. ") + tally;
    } else if (m_state == State::Ended) {
        tally = QStringLiteral("Stopped. ") + tally;
    }
    // An unchanged tally is left alone, which spares the label needless updates on each tick.
    if (ui->tally->text() != tally) {
        ui->tally->setText(tally);
    }
}

void StationWindow::choose_folder() {
    const QString chosen = m_choose_folder(this, ui->folder->text());
    if (!chosen.isEmpty()) {
        ui->folder->setText(QDir::toNativeSeparators(chosen));
    }
}

void StationWindow::choose_settings() {
    const QString chosen = m_choose_settings(this, ui->settings_file->text());
    if (!chosen.isEmpty()) {
        ui->settings_file->setText(QDir::toNativeSeparators(chosen));
    }
}

void StationWindow::fit_to_screen(const QRect &available) {
    fit_window(this, m_laid_out_size, available);
}

void StationWindow::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, as when a minimised window is restored;
    // fitting then would undo a size the user chose.
    if (!event->spontaneous()) {
        fit_to_screen(available_geometry(this));
        // Fits once more when control is back in the event loop. With the window as context, the
        // call is dropped if the window is destroyed first.
        QTimer::singleShot(0, this, [this] { fit_to_screen(available_geometry(this)); });
    }
}

void StationWindow::closeEvent(QCloseEvent *event) {
    // Closed while loggers work: each ends its current block and no erase goes out; the window
    // goes once they have.
    if (running()) {
        // Set before stop(), so that on_finished() finds it however soon the run ends. A second
        // close while stopping is harmless: stop() returns at once and the event is ignored again.
        m_close_when_done = true;
        stop();
        event->ignore();
        return;
    }
    m_close_when_done = false;
    QWidget::closeEvent(event);
}
