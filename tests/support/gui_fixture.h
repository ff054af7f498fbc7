#pragma once

#include "app/gui_c.h"
#include "support/recording_dialogs.h"
#include "tools/sim/logger_simulator.h"

#include <QAbstractButton>
#include <QByteArray>
#include <QList>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

// A whole tool against a simulated logger, for end-to-end tests in the offscreen platform:
// a temporary HOME with a Documents folder, a simulator on a pty that the port list shows
// (through TALMUR_MOTION_EXTRA_PORTS), and a GUI_C whose message boxes are recorded and answered
// instead of shown. Create it inside a test function, after the QApplication.
class GuiFixture {
public:
    struct Options {
        SimState state;
        bool start_simulator = true;
        bool with_documents = true; // false plays a home without a Documents folder
        bool show_window = true;
        // TALMUR_MOTION_HISTORY for the window. Off unless a test is about the history: the
        // temporary home stays as the user's would be without it.
        QString history = QStringLiteral("off");
        // Set Time as the product does it, on the next whole second. Off, it still goes through
        // the window's timer but sends at once, sparing tests that do not look at the moment up
        // to a second per press.
        bool set_time_on_the_second = false;
    };

    GuiFixture();
    explicit GuiFixture(const SimState &state);
    explicit GuiFixture(const Options &options);
    ~GuiFixture();
    GuiFixture(const GuiFixture &) = delete;
    GuiFixture &operator=(const GuiFixture &) = delete;

    // False when the set-up failed; error() says why.
    bool ok() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }

    GUI_C &window() { return *m_window; }
    LoggerSimulator &sim() { return *m_sim; }
    RecordingDialogs &dialogs() { return *m_dialogs; }

    QString home_dir() const;
    QString documents_dir() const;
    // Names of the files in Documents matching the pattern (e.g. "Info_Motion*.txt"), sorted.
    QStringList documents_files(const QString &pattern = QStringLiteral("*")) const;

    // The widget of the window as it is now: a disconnect rebuilds the window, so never keep the
    // pointer across one.
    template <typename T> T *widget(const QString &object_name) const {
        const QList<T *> found = m_window->findChildren<T *>(object_name);
        for (T *w : found) {
            if (current(w)) {
                return w;
            }
        }
        return nullptr;
    }

    // Clicks an enabled button (push button, check box) as the user would. False when there is
    // no such button or it is disabled.
    bool click(const QString &object_name);
    // The text a label, line edit, button, combo box or plain text edit shows; a null string when
    // there is no such widget.
    QString text(const QString &object_name) const;

    // R, the simulator's path in Port, Connect. True when the window reports a connection.
    bool connect_sim();
    bool connected() const;
    // False while a command waits with the command buttons held (a set time waiting for the next
    // whole second, an erase waiting for the check of the saved files); true again once it has
    // run.
    bool commands_free() const;
    // How many bytes wait in the tool's input, looked at on the link thread; -1 when no port is
    // open.
    qint64 tool_input_bytes();

    // Real message boxes (outside the Dialogs seam) are answered with this button and recorded
    // as kind "modal"; the default closes them as Escape would.
    void set_modal_answer(QMessageBox::StandardButton button) { m_modal_answer = button; }
    QList<DialogRecord> modal_boxes() const { return m_modal_boxes; }

private:
    bool current(const QObject *object) const;
    void close_modal_box();

    // An environment variable as it was before the fixture, to be put back.
    struct SavedVariable {
        const char *name;
        bool was_set;
        QByteArray value;
    };
    void save_variable(const char *name);

    QTemporaryDir m_home;
    QList<SavedVariable> m_saved_variables;
    std::unique_ptr<LoggerSimulator> m_sim;
    std::unique_ptr<GUI_C> m_window;
    RecordingDialogs *m_dialogs = nullptr;
    QTimer m_modal_timer;
    QMessageBox::StandardButton m_modal_answer = QMessageBox::NoButton;
    QList<DialogRecord> m_modal_boxes;
    QString m_error;
};
