/*
 * Runs the tool's window inside the test process against a simulated logger, with a temporary
 * home. The constructor points the environment at that home and at the simulator's pty before it
 * creates the window, and the destructor puts the old values back. Tests then press buttons and
 * read texts by object name, while a timer answers modal message boxes that would otherwise block
 * them. If setup fails, m_error holds the reason and the window is not created.
 */
#include "support/gui_fixture.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSerialPort>

namespace {

const char *const kHome = "HOME";
const char *const kExtraPorts = "TALMUR_MOTION_EXTRA_PORTS";
const char *const kHistory = "TALMUR_MOTION_HISTORY";

} // namespace

GuiFixture::GuiFixture() : GuiFixture(Options()) {}

GuiFixture::GuiFixture(const SimState &state)
    : GuiFixture([&state] {
          Options options;
          options.state = state;
          return options;
      }()) {}

GuiFixture::GuiFixture(const Options &options) {
    // Saved before the first change, so the destructor can restore all three even when setup stops
    // early at one of the returns below.
    for (const char *name : {kHome, kExtraPorts, kHistory}) {
        save_variable(name);
    }
    qputenv(kHistory, QFile::encodeName(options.history));

    if (!m_home.isValid()) {
        m_error = QStringLiteral("no temporary home: ") + m_home.errorString();
        return;
    }
    if (options.with_documents && !QDir(m_home.path()).mkdir(QStringLiteral("Documents"))) {
        m_error = QStringLiteral("cannot create Documents");
        return;
    }
    qputenv(kHome, QFile::encodeName(m_home.path()));

    m_sim = std::make_unique<LoggerSimulator>(options.state);
    if (options.start_simulator) {
        if (!m_sim->start()) {
            m_error = QStringLiteral("simulator: ") + m_sim->error();
            return;
        }
        qputenv(kExtraPorts, QFile::encodeName(m_sim->device_path()));
    } else {
        // A port list inherited from the surrounding environment must not reach a test that runs
        // without a simulator.
        qunsetenv(kExtraPorts);
    }

    m_window = std::make_unique<GUI_C>();
    auto dialogs = std::make_unique<RecordingDialogs>();
    // The window takes over the dialogs; this plain pointer is for looking at them and is good
    // only while the window keeps them.
    m_dialogs = dialogs.get();
    m_window->set_dialogs(std::move(dialogs));
    if (!options.set_time_on_the_second) {
        m_window->set_time_moment(GUI_C::SetTimeMoment::AtOnce);
    }
    if (options.show_window) {
        m_window->show();
    }

    // A modal box runs an event loop of its own inside the click that opened it, and the timer
    // still fires there. That lets the box be closed although the test's own code is held up until
    // then.
    QObject::connect(&m_modal_timer, &QTimer::timeout, [this] { close_modal_box(); });
    m_modal_timer.start(50);
}

GuiFixture::~GuiFixture() {
    m_modal_timer.stop();
    // The window first: it waits for a running download and closes the port while the
    // simulator still answers.
    m_window.reset();
    m_sim.reset();
    for (const SavedVariable &saved : qAsConst(m_saved_variables)) {
        if (saved.was_set) {
            qputenv(saved.name, saved.value);
        } else {
            qunsetenv(saved.name);
        }
    }
}

void GuiFixture::save_variable(const char *name) {
    // qgetenv() gives an empty value for an unset variable as well as an empty one, so the flag is
    // what tells the two apart on restoring.
    m_saved_variables.append(SavedVariable{name, qEnvironmentVariableIsSet(name), qgetenv(name)});
}

QString GuiFixture::home_dir() const {
    return m_home.path();
}

QString GuiFixture::documents_dir() const {
    return QDir(m_home.path()).filePath(QStringLiteral("Documents"));
}

QStringList GuiFixture::documents_files(const QString &pattern) const {
    return QDir(documents_dir()).entryList({pattern}, QDir::Files, QDir::Name);
}

// Climbs from the object to the window's direct child above it. A label under a replaced
// "centralwidget" ends at a widget that is no longer the central one and gives false, while one
// under a status bar gives true. The window itself, or an object outside it, also gives false.
bool GuiFixture::current(const QObject *object) const {
    // A rebuilt window leaves its old central widget (the layout, in the scroll area that holds
    // it) behind until the event loop deletes it.
    const QWidget *central = m_window->centralWidget();
    for (const QObject *o = object; o; o = o->parent()) {
        if (o->parent() == m_window.get()) {
            return o == central || (o->objectName() != QLatin1String("centralwidget") &&
                                    o->objectName() != QLatin1String("layout_scroll"));
        }
    }
    return false;
}

bool GuiFixture::click(const QString &object_name) {
    QAbstractButton *button = widget<QAbstractButton>(object_name);
    if (!button || !button->isEnabled()) {
        return false;
    }
    button->click();
    return true;
}

// Tries one widget type after another. An empty result can mean an empty text or that no widget of
// these types was found.
QString GuiFixture::text(const QString &object_name) const {
    if (auto *w = widget<QLabel>(object_name)) {
        return w->text();
    }
    if (auto *w = widget<QLineEdit>(object_name)) {
        return w->text();
    }
    if (auto *w = widget<QAbstractButton>(object_name)) {
        return w->text();
    }
    if (auto *w = widget<QComboBox>(object_name)) {
        return w->currentText();
    }
    if (auto *w = widget<QPlainTextEdit>(object_name)) {
        return w->toPlainText();
    }
    return QString();
}

bool GuiFixture::connect_sim() {
    if (!m_sim || !m_sim->running() || !click(QStringLiteral("R"))) {
        return false;
    }
    QComboBox *port = widget<QComboBox>(QStringLiteral("Port"));
    const int index = port ? port->findText(m_sim->device_path()) : -1;
    if (index < 0) {
        return false;
    }
    port->setCurrentIndex(index);
    // click() only tells that the button could be pressed; connected() then reads its caption to
    // see whether the connection was made.
    return click(QStringLiteral("Connect_Disconnect")) && connected();
}

bool GuiFixture::connected() const {
    return m_window && text(QStringLiteral("Connect_Disconnect")) == QLatin1String("Disconnect");
}

bool GuiFixture::commands_free() const {
    // The Set Time button is held with the others and is free whenever nothing waits.
    const QAbstractButton *button =
        widget<QAbstractButton>(QStringLiteral("button_set_time_gen_info"));
    return button && button->isEnabled();
}

// Returns -1 when there is no window or no serial link, so 0 means an open look that found nothing
// waiting.
qint64 GuiFixture::tool_input_bytes() {
    qint64 waiting = -1;
    if (!m_window || !m_window->Serial) {
        return waiting;
    }
    // The tool takes in bytes only inside an exchange; this one looks without waiting.
    m_window->Serial->link().run([&waiting](QSerialPort &port) {
        port.waitForReadyRead(0);
        // Finding no bytes within the zero wait counts as a timeout in QSerialPort. It is cleared
        // so that a later exchange does not take it for its own; other errors stay.
        if (port.error() == QSerialPort::TimeoutError) {
            port.clearError();
        }
        waiting = port.bytesAvailable();
    });
    return waiting;
}

void GuiFixture::close_modal_box() {
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (!box) {
        return;
    }
    // Recorded before the box is answered, as it may be gone afterwards. With no answer chosen, or
    // one this box has no button for, it is rejected instead, so the test does not hang.
    m_modal_boxes.append(DialogRecord{QStringLiteral("modal"), box->windowTitle(), box->text()});
    QAbstractButton *button =
        m_modal_answer == QMessageBox::NoButton ? nullptr : box->button(m_modal_answer);
    if (button) {
        button->click();
    } else {
        box->reject();
    }
}
