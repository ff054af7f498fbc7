// The main window as the layout class leaves it: every widget where the other handlers expect it,
// in its start-up state, and again after the window has been rebuilt on top of a used one.
#include "ui/ui_mainwindow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <map>
#include <memory>

namespace {

// This is the dash text that the w_s, p_a and d_a line edits of the config box must show before
// any data arrives. The logger state row spells out its own, longer run of dashes, so the two
// strings can't be swapped.
const char *const kValue13 = "-------------";
// A default-constructed QRect is null, and row_mismatch skips the geometry check for a null
// rectangle. The positions of these widgets depend on style and font, so top_strip checks their
// order and size limits instead.
const QRect kByLayout;

// The rows are filled in by position, so adding or moving a field means touching every row of
// kRows.
struct WidgetRow {
    // Serves both as the object name and as the key into kMembers, so a new row also needs a
    // UI_MEMBER entry or row_mismatch reports "no such member".
    const char *name;
    // Compared with the exact class name from the meta-object, so a subclass of the listed class
    // counts as a mismatch.
    const char *cls;
    // Object name of the direct parent widget. creation_order also groups the rows by this value.
    const char *parent;
    QRect geometry; // null when the top strip's layout places the widget
    // Compared with isEnabled(), which is false as well when an ancestor is disabled.
    bool enabled;
    // Must be false for classes without a readOnly property, such as labels and buttons.
    bool read_only;
    // A null pointer skips the text check, while "" demands an empty text. log_terminal uses null
    // because its long content is compared in terminal_look.
    const char *text;  // text, or title of a group box
    const char *items; // combo box items separated by '|'
    int weight;        // 0: no font of its own; -1: a font of its own, checked elsewhere
};

// One row per widget, grouped by parent in creation order.
// clang-format off
const WidgetRow kRows[] = {
    {"horizontalLayoutWidget", "QWidget", "centralwidget", {10, 0, 251, 31}, true, false, "", "", 0},
    {"Connect_Disconnect", "QPushButton", "horizontalLayoutWidget", kByLayout, true, false, "Connect", "", 0},
    {"label_Port", "QLabel", "horizontalLayoutWidget", kByLayout, true, false, "Port", "", 0},
    {"Port", "QComboBox", "horizontalLayoutWidget", kByLayout, true, false, "", "", 0},
    {"R", "QPushButton", "horizontalLayoutWidget", kByLayout, true, false, "R", "", 0},
    {"sc_rc", "QPushButton", "centralwidget", {10, 40, 251, 30}, true, false, "Reload", "", 0},
    {"button_set_time_gen_info", "QPushButton", "centralwidget", {270, 40, 191, 30}, true, false, "Set Time and Generate Info file", "", 0},

    {"groupDevice", "QGroupBox", "centralwidget", {10, 80, 451, 81}, true, false, "Device", "", 75},
    {"label_3", "QLabel", "groupDevice", {10, 20, 90, 20}, true, false, "Logger ID", "", 50},
    {"label_4", "QLabel", "groupDevice", {10, 50, 90, 20}, true, false, "PCB Type", "", 50},
    {"label_5", "QLabel", "groupDevice", {250, 20, 101, 20}, true, false, "Production Number", "", 50},
    {"device_vl_id", "QLineEdit", "groupDevice", {110, 20, 70, 20}, true, true, "", "", 50},
    {"device_vl_type", "QLineEdit", "groupDevice", {110, 50, 331, 20}, true, true, "", "", 50},
    {"device_vl_production_number", "QLineEdit", "groupDevice", {360, 20, 81, 20}, true, true, "", "", 50},

    {"groupBox", "QGroupBox", "centralwidget", {470, 80, 220, 81}, true, false, "Time", "", 75},
    {"label_6", "QLabel", "groupBox", {10, 20, 90, 20}, true, false, "Logger Time (UTC)", "", 50},
    {"time_vl_time", "QLineEdit", "groupBox", {100, 20, 111, 20}, true, true, "", "", 50},

    {"groupBox_2", "QGroupBox", "centralwidget", {470, 160, 221, 111}, true, false, "Logger State", "", 75},
    {"label_10", "QLabel", "groupBox_2", {10, 20, 90, 20}, true, false, "Active/StandBy", "", 50},
    {"label_11", "QLabel", "groupBox_2", {10, 50, 90, 20}, true, false, "Temperature", "", 50},
    {"logger_state_active_standby", "QLineEdit", "groupBox_2", {110, 20, 101, 20}, true, true, "--------------", "", 50},
    {"logger_state_temperature", "QLineEdit", "groupBox_2", {110, 50, 101, 20}, true, true, "", "", 50},
    {"logger_state_main_voltage", "QLineEdit", "groupBox_2", {110, 80, 101, 20}, true, true, "", "", 50},
    {"label_22", "QLabel", "groupBox_2", {10, 80, 90, 20}, true, false, "Main Voltage", "", 50},

    {"groupDevice_3", "QGroupBox", "centralwidget", {10, 270, 681, 171}, true, false, "Device Config", "", 75},
    {"label_18", "QLabel", "groupDevice_3", {10, 50, 31, 16}, true, false, "Acc.", "", 50},
    {"label_19", "QLabel", "groupDevice_3", {10, 80, 31, 16}, true, false, "Mag.", "", 50},
    {"label_20", "QLabel", "groupDevice_3", {10, 110, 31, 16}, true, false, "Light", "", 50},
    {"label_30", "QLabel", "groupDevice_3", {10, 140, 31, 16}, true, false, "Temp.", "", 50},
    {"label_21", "QLabel", "groupDevice_3", {72, 20, 41, 16}, true, false, "ON/OFF", "", 50},
    {"label_23", "QLabel", "groupDevice_3", {170, 20, 61, 16}, true, false, "Sample Rate", "", 50},
    {"label_31", "QLabel", "groupDevice_3", {274, 20, 91, 16}, true, false, "Range/Resolution", "", 50},
    {"label_32", "QLabel", "groupDevice_3", {400, 20, 71, 16}, true, false, "Written Sector", "", 50},
    {"label_33", "QLabel", "groupDevice_3", {500, 20, 61, 16}, true, false, "% Available", "", 50},
    {"label_36", "QLabel", "groupDevice_3", {580, 20, 71, 16}, true, false, "Days Available", "", 50},
    {"on_off_a", "QComboBox", "groupDevice_3", {60, 50, 65, 21}, true, false, "", "[0] OFF|[1] ON", 50},
    {"on_off_m", "QComboBox", "groupDevice_3", {60, 80, 65, 21}, true, false, "", "[0] OFF|[1] ON", 50},
    {"on_off_l", "QComboBox", "groupDevice_3", {60, 110, 65, 21}, true, false, "", "[0] OFF|[1] ON", 50},
    {"on_off_t", "QComboBox", "groupDevice_3", {60, 140, 65, 21}, true, false, "", "[0] OFF|[1] ON", 50},
    {"s_r_a", "QComboBox", "groupDevice_3", {154, 50, 91, 21}, false, false, "", "[1] 10 Hz|[2] 25 Hz|[3] 50 Hz", 50},
    {"s_r_m", "QComboBox", "groupDevice_3", {154, 80, 91, 21}, false, false, "", "[1] 10 Hz|[2] 20 Hz|[3] 50 Hz", 50},
    {"s_r_l", "QComboBox", "groupDevice_3", {154, 110, 91, 21}, false, false, "", "[1] 1 Hz", 50},
    {"s_r_t", "QComboBox", "groupDevice_3", {154, 140, 91, 21}, false, false, "", "[1] 1 Hz", 50},
    {"r_r_a", "QComboBox", "groupDevice_3", {270, 50, 95, 21}, false, false, "", "\u00b12 g Range|\u00b14 g Range|\u00b18 g Range|\u00b116 g Range", 50},
    {"r_r_m", "QComboBox", "groupDevice_3", {270, 80, 95, 21}, false, false, "", "Half Resolution|Full Resolution", 50},
    {"w_s_a", "QLineEdit", "groupDevice_3", {405, 50, 60, 20}, true, true, kValue13, "", 50},
    {"w_s_m", "QLineEdit", "groupDevice_3", {405, 80, 60, 20}, true, true, kValue13, "", 50},
    {"w_s_l", "QLineEdit", "groupDevice_3", {405, 110, 60, 20}, true, true, kValue13, "", 50},
    {"w_s_t", "QLineEdit", "groupDevice_3", {405, 140, 60, 20}, true, true, kValue13, "", 50},
    {"p_a_a", "QLineEdit", "groupDevice_3", {508, 50, 49, 20}, true, true, kValue13, "", 50},
    {"p_a_m", "QLineEdit", "groupDevice_3", {508, 80, 49, 20}, true, true, kValue13, "", 50},
    {"p_a_l", "QLineEdit", "groupDevice_3", {508, 110, 49, 20}, true, true, kValue13, "", 50},
    {"p_a_t", "QLineEdit", "groupDevice_3", {508, 140, 49, 20}, true, true, kValue13, "", 50},
    {"d_a_a", "QLineEdit", "groupDevice_3", {585, 50, 55, 20}, true, true, kValue13, "", 50},
    {"d_a_m", "QLineEdit", "groupDevice_3", {585, 80, 55, 20}, true, true, kValue13, "", 50},
    {"d_a_l", "QLineEdit", "groupDevice_3", {585, 110, 55, 20}, true, true, kValue13, "", 50},
    {"d_a_t", "QLineEdit", "groupDevice_3", {585, 140, 55, 20}, true, true, kValue13, "", 50},
    {"update_config", "QPushButton", "groupDevice_3", {270, 130, 91, 31}, false, false, "Update Config", "", 75},

    {"groupBox_4", "QGroupBox", "centralwidget", {10, 160, 221, 111}, true, false, "Firmware", "", 75},
    {"label_24", "QLabel", "groupBox_4", {10, 80, 90, 20}, true, false, "Description", "", 50},
    {"label_25", "QLabel", "groupBox_4", {10, 50, 90, 20}, true, false, "Date", "", 50},
    {"label_26", "QLabel", "groupBox_4", {10, 20, 90, 20}, true, false, "Version", "", 50},
    {"firmware_date", "QLineEdit", "groupBox_4", {110, 50, 101, 20}, true, true, "", "", 50},
    {"firmware_version", "QLineEdit", "groupBox_4", {110, 20, 101, 20}, true, true, "", "", 50},
    {"firmware_description", "QLineEdit", "groupBox_4", {110, 80, 101, 20}, true, true, "", "", 50},

    {"tabWidget", "QTabWidget", "centralwidget", {10, 450, 691, 321}, true, false, "", "", 0},
    {"groupBox_6", "QGroupBox", "tab", {450, 0, 231, 291}, true, false, "Commands", "", 75},
    {"read_acc_data_button", "QPushButton", "groupBox_6", {124, 20, 101, 21}, true, false, "Read Acc. Data", "", 50},
    {"erase_acc_data_button", "QPushButton", "groupBox_6", {10, 170, 95, 31}, true, false, "Erase Acc. Data", "", 50},
    {"read_mag_data_button", "QPushButton", "groupBox_6", {124, 50, 101, 21}, true, false, "Read Mag. Data", "", 50},
    {"erase_mag_data_button", "QPushButton", "groupBox_6", {130, 170, 95, 31}, true, false, "Erase Mag. Data", "", 50},
    {"read_temperature_data_button", "QPushButton", "groupBox_6", {124, 110, 101, 21}, true, false, "Read Temp. Data", "", 50},
    {"erase_light_data_button", "QPushButton", "groupBox_6", {10, 210, 95, 31}, true, false, "Erase Light Data", "", 50},
    {"erase_temperature_data_button", "QPushButton", "groupBox_6", {130, 210, 95, 31}, true, false, "Erase Temp. Data", "", 50},
    {"read_Light_data_button", "QPushButton", "groupBox_6", {124, 80, 101, 21}, true, false, "Read Light Data", "", 50},
    {"erase_all_data_button", "QPushButton", "groupBox_6", {10, 250, 215, 31}, true, false, "Erase All Data", "", 50},
    {"line", "QFrame", "groupBox_6", {9, 140, 218, 3}, true, false, "", "", 0},
    {"line_2", "QFrame", "groupBox_6", {9, 150, 218, 3}, true, false, "", "", 0},
    {"line_3", "QFrame", "groupBox_6", {9, 160, 218, 3}, true, false, "", "", 0},
    {"label_34", "QLabel", "groupBox_6", {6, 21, 61, 16}, true, false, "Start Block", "", 50},
    {"label_35", "QLabel", "groupBox_6", {6, 50, 61, 16}, true, false, "Start Block", "", 50},
    {"label_37", "QLabel", "groupBox_6", {6, 80, 61, 16}, true, false, "Start Block", "", 50},
    {"label_38", "QLabel", "groupBox_6", {6, 110, 61, 16}, true, false, "Start Block", "", 50},
    {"spinBox", "QSpinBox", "groupBox_6", {61, 21, 61, 20}, true, false, "", "", 50},
    {"spinBox_2", "QSpinBox", "groupBox_6", {61, 51, 61, 20}, true, false, "", "", 50},
    {"spinBox_4", "QSpinBox", "groupBox_6", {61, 81, 61, 20}, true, false, "", "", 50},
    {"spinBox_5", "QSpinBox", "groupBox_6", {61, 111, 61, 20}, true, false, "", "", 50},
    {"log_terminal", "QPlainTextEdit", "tab", {5, 5, 441, 281}, true, true, nullptr, "", -1},

    {"groupBox_8", "QGroupBox", "centralwidget", {240, 160, 221, 111}, true, false, "Bootloader", "", 75},
    {"label_27", "QLabel", "groupBox_8", {10, 80, 90, 20}, true, false, "Description", "", 50},
    {"label_28", "QLabel", "groupBox_8", {10, 50, 90, 20}, true, false, "Date", "", 50},
    {"label_29", "QLabel", "groupBox_8", {10, 20, 90, 20}, true, false, "Version", "", 50},
    {"bootloader_date", "QLineEdit", "groupBox_8", {110, 50, 101, 20}, true, true, "", "", 50},
    {"bootloader_version", "QLineEdit", "groupBox_8", {110, 20, 101, 20}, true, true, "", "", 50},
    {"bootloader_description", "QLineEdit", "groupBox_8", {110, 80, 101, 20}, true, true, "", "", 50},

    {"ss_logger", "QPushButton", "centralwidget", {470, 40, 221, 30}, true, false, "Activate/Deactivate Logger", "", 0},
    {"gen_files", "QCheckBox", "centralwidget", {270, 20, 111, 17}, true, false, "Generate Info File", "", 0},
};

// Member name and object name come from one token, so a member that points at the wrong widget
// shows up as a mismatch.
#define UI_MEMBER(m) {#m, [](const Ui_MainWindow &u) -> QObject * { return u.m; }}
// Maps each member name to a function that reads that member from a given Ui_MainWindow, so one
// table serves any number of windows. The functions return QObject because horizontalLayout is not
// a widget. Besides the widgets of kRows it holds centralwidget, horizontalLayout, tab, menubar
// and statusbar, which have no row and are checked by the other tests.
const std::map<QString, std::function<QObject *(const Ui_MainWindow &)>> kMembers = {
    UI_MEMBER(centralwidget), UI_MEMBER(horizontalLayoutWidget), UI_MEMBER(horizontalLayout),
    UI_MEMBER(Connect_Disconnect), UI_MEMBER(label_Port), UI_MEMBER(Port), UI_MEMBER(R),
    UI_MEMBER(sc_rc), UI_MEMBER(button_set_time_gen_info), UI_MEMBER(groupDevice),
    UI_MEMBER(label_3), UI_MEMBER(label_4), UI_MEMBER(label_5), UI_MEMBER(device_vl_id),
    UI_MEMBER(device_vl_type), UI_MEMBER(device_vl_production_number), UI_MEMBER(groupBox),
    UI_MEMBER(label_6), UI_MEMBER(time_vl_time), UI_MEMBER(groupBox_2), UI_MEMBER(label_10),
    UI_MEMBER(label_11), UI_MEMBER(logger_state_active_standby),
    UI_MEMBER(logger_state_temperature), UI_MEMBER(logger_state_main_voltage), UI_MEMBER(label_22),
    UI_MEMBER(groupDevice_3), UI_MEMBER(label_18), UI_MEMBER(label_19), UI_MEMBER(label_20),
    UI_MEMBER(label_30), UI_MEMBER(label_21), UI_MEMBER(label_23), UI_MEMBER(label_31),
    UI_MEMBER(label_32), UI_MEMBER(label_33), UI_MEMBER(label_36), UI_MEMBER(on_off_a),
    UI_MEMBER(on_off_m), UI_MEMBER(on_off_l), UI_MEMBER(on_off_t), UI_MEMBER(s_r_a),
    UI_MEMBER(s_r_m), UI_MEMBER(s_r_l), UI_MEMBER(s_r_t), UI_MEMBER(r_r_a), UI_MEMBER(r_r_m),
    UI_MEMBER(w_s_a), UI_MEMBER(w_s_m), UI_MEMBER(w_s_l), UI_MEMBER(w_s_t), UI_MEMBER(p_a_a),
    UI_MEMBER(p_a_m), UI_MEMBER(p_a_l), UI_MEMBER(p_a_t), UI_MEMBER(d_a_a), UI_MEMBER(d_a_m),
    UI_MEMBER(d_a_l), UI_MEMBER(d_a_t), UI_MEMBER(update_config), UI_MEMBER(groupBox_4),
    UI_MEMBER(label_24), UI_MEMBER(label_25), UI_MEMBER(label_26), UI_MEMBER(firmware_date),
    UI_MEMBER(firmware_version), UI_MEMBER(firmware_description), UI_MEMBER(tabWidget),
    UI_MEMBER(tab), UI_MEMBER(groupBox_6), UI_MEMBER(read_acc_data_button),
    UI_MEMBER(erase_acc_data_button), UI_MEMBER(read_mag_data_button),
    UI_MEMBER(erase_mag_data_button), UI_MEMBER(read_temperature_data_button),
    UI_MEMBER(erase_light_data_button), UI_MEMBER(erase_temperature_data_button),
    UI_MEMBER(read_Light_data_button), UI_MEMBER(erase_all_data_button), UI_MEMBER(line),
    UI_MEMBER(line_2), UI_MEMBER(line_3), UI_MEMBER(label_34), UI_MEMBER(label_35),
    UI_MEMBER(label_37), UI_MEMBER(label_38), UI_MEMBER(spinBox), UI_MEMBER(spinBox_2),
    UI_MEMBER(spinBox_4), UI_MEMBER(spinBox_5), UI_MEMBER(log_terminal), UI_MEMBER(groupBox_8),
    UI_MEMBER(label_27), UI_MEMBER(label_28), UI_MEMBER(label_29), UI_MEMBER(bootloader_date),
    UI_MEMBER(bootloader_version), UI_MEMBER(bootloader_description), UI_MEMBER(ss_logger),
    UI_MEMBER(gen_files), UI_MEMBER(menubar), UI_MEMBER(statusbar),
};
#undef UI_MEMBER
// clang-format on

QWidget *member_widget(const Ui_MainWindow &ui, const QString &name) {
    // Gives null both for an unknown name and for a member that is no widget: "horizontalLayout"
    // is found in the map, but the cast turns it into null. Callers therefore test the result
    // before using it.
    const auto it = kMembers.find(name);
    return it == kMembers.end() ? nullptr : qobject_cast<QWidget *>(it->second(ui));
}

// The returned pointer refers to the static table and stays valid for the whole run. A null result
// is an ordinary answer here: creation_order uses it to filter out children that have no row.
const WidgetRow *find_row(const QString &name) {
    for (const WidgetRow &row : kRows) {
        if (name == QLatin1String(row.name)) {
            return &row;
        }
    }
    return nullptr;
}

// The button case covers push buttons and check boxes alike through their common base class. Combo
// boxes, spin boxes, frames and the terminal fall through to a null QString, which compares equal
// to an empty one, so "" in their rows says nothing about their content.
QString shown_text(QWidget *w) {
    if (auto *b = qobject_cast<QAbstractButton *>(w)) {
        return b->text();
    }
    if (auto *l = qobject_cast<QLabel *>(w)) {
        return l->text();
    }
    if (auto *e = qobject_cast<QLineEdit *>(w)) {
        return e->text();
    }
    if (auto *g = qobject_cast<QGroupBox *>(w)) {
        return g->title();
    }
    return QString();
}

// Anything that is not a combo box yields an empty list, which matches the empty items field of
// its row.
QStringList items_of(QWidget *w) {
    QStringList items;
    if (auto *box = qobject_cast<QComboBox *>(w)) {
        for (int i = 0; i < box->count(); ++i) {
            items << box->itemText(i);
        }
    }
    return items;
}

// Checks one widget against its row; returns an empty string or what is wrong.
QString row_mismatch(const Ui_MainWindow &ui, const WidgetRow &row) {
    // Differences are gathered rather than returned one at a time, so a single run shows
    // everything that is wrong with a widget. Only a missing widget ends the check early, since
    // nothing else could be read from it.
    const QString name = QString::fromLatin1(row.name);
    QWidget *w = member_widget(ui, name);
    if (!w) {
        return name + QStringLiteral(": no such member");
    }
    QStringList wrong;
    if (w->objectName() != name) {
        wrong << QStringLiteral("object name %1").arg(w->objectName());
    }
    // Both names are wrapped in QLatin1String because comparing the bare char pointers would
    // compare addresses instead of text.
    if (QLatin1String(w->metaObject()->className()) != QLatin1String(row.cls)) {
        wrong << QStringLiteral("class %1").arg(QLatin1String(w->metaObject()->className()));
    }
    if (!w->parentWidget() || w->parentWidget()->objectName() != QLatin1String(row.parent)) {
        wrong << QStringLiteral("parent");
    }
    if (!row.geometry.isNull() && w->geometry() != row.geometry) {
        wrong << QStringLiteral("geometry");
    }
    if (w->isEnabled() != row.enabled) {
        wrong << QStringLiteral("enabled");
    }
    // property() returns an invalid QVariant when the class has no such property. In that case
    // only a row that claims read-only is wrong: a QLabel with false passes, while a QLabel with
    // true would be reported.
    const QVariant read_only = w->property("readOnly");
    if (read_only.isValid() ? read_only.toBool() != row.read_only : row.read_only) {
        wrong << QStringLiteral("read-only");
    }
    // The row text is decoded as UTF-8, as are the items below, where the plus-minus signs of the
    // r_r_a ranges need it.
    if (row.text && shown_text(w) != QString::fromUtf8(row.text)) {
        wrong << QStringLiteral("text \"%1\"").arg(shown_text(w));
    }
    // "[0] OFF|[1] ON" becomes two entries. Skipping empty parts matters for the rows with "": a
    // plain split would give a list holding one empty string, which never equals the empty list
    // from items_of.
    const QStringList items =
        QString::fromUtf8(row.items).split(QLatin1Char('|'), Qt::SkipEmptyParts);
    if (items_of(w) != items) {
        wrong << QStringLiteral("items %1").arg(items_of(w).join(QLatin1Char('|')));
    }
    // The attribute tells a font set on the widget itself from one inherited from its parent or
    // the application. Comparing the fonts alone could not show that difference.
    if (row.weight == 0 && w->testAttribute(Qt::WA_SetFont)) {
        wrong << QStringLiteral("has a font of its own");
    }
    // A weight of -1 passes by both font checks. For positive weights only the weight may differ
    // from the application font: 75 must be bold and 50 must not, while family and point size have
    // to equal those installed by initTestCase.
    if (row.weight > 0) {
        const QFont app = QApplication::font();
        const QFont f = w->font();
        if (!w->testAttribute(Qt::WA_SetFont) || f.weight() != row.weight ||
            f.bold() != (row.weight > 50) || f.family() != app.family() ||
            f.pointSizeF() != app.pointSizeF() || f.italic()) {
            wrong << QStringLiteral("font %1").arg(f.toString());
        }
    }
    // An empty string means a match. Otherwise the result reads like "update_config: enabled,
    // geometry", ready to be used as a failure message.
    return wrong.isEmpty() ? QString()
                           : name + QStringLiteral(": ") + wrong.join(QStringLiteral(", "));
}

// Global because a Qt message handler is a plain function and can't carry state of its own. A test
// that uses it has to clear it first.
QStringList reported;

// Keeps warnings and anything more severe and drops debug and info output. Messages are not passed
// on to the previous handler, so nothing is printed while this one is installed.
void record_warnings(QtMsgType type, const QMessageLogContext &, const QString &message) {
    if (type != QtDebugMsg && type != QtInfoMsg) {
        reported << message;
    }
}

// Gives a test a freshly built window that is never shown. Members are destroyed in reverse order,
// so the pointers in ui go away before main deletes the widgets they point to.
struct Window {
    QMainWindow main;
    Ui_MainWindow ui;
    Window() { ui.setupUi(&main); }
};

// Runs the test with the current working directory set to a fresh, empty folder.
class CwdInTempDir {
public:
    // The old directory is stored by the initialiser list, before the body changes it. Swapping
    // these steps would make the destructor return to the temporary folder. The working directory
    // belongs to the whole process, so two of these objects must be nested, not interleaved.
    CwdInTempDir() : m_previous(QDir::currentPath()) { QDir::setCurrent(m_dir.path()); }
    // Runs before the members are destroyed, so the process has already left the folder when m_dir
    // removes it. Doing this in a destructor also covers a failed QVERIFY, which returns from the
    // test at once.
    ~CwdInTempDir() { QDir::setCurrent(m_previous); }
    QString path() const { return m_dir.path(); }

private:
    // Deletes the folder and whatever the test put in it when this object goes away.
    QTemporaryDir m_dir;
    QString m_previous;
};

} // namespace

// Qt Test calls the private slots one by one: initTestCase first, and each slot ending in _data
// just before the test of the same name to supply its rows. The table-driven tests compare the
// window with kRows through row_mismatch, and the others cover what a row can't express. Every
// test that needs a window builds its own, so the shared state is limited to the application font
// set at the start, the working directory, which CwdInTempDir restores, and the list of recorded
// warnings.
class TestWindowLayout : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void widgets_data();
    void widgets();
    void members_match_object_names();
    void creation_order();
    void window_frame();
    void top_strip();
    void initial_states();
    void terminal_look();
    void startup_picture_form();
    void setup_again_replaces_every_widget();
    void installed_data_folder_rules_data();
    void installed_data_folder_rules();
    void resource_path_falls_back_to_cwd();
    void window_icon_from_cwd();
    void missing_icon_leaves_no_icon();
};

// Has to run before any window is built, because row_mismatch reads the expected family and size
// back from QApplication::font(). The font stays in force for all later tests.
void TestWindowLayout::initTestCase() {
    // An application font nobody would pick by chance: the layout must follow it, not hard-code
    // one.
    QApplication::setFont(QFont(QStringLiteral("DejaVu Serif"), 13));
}

// One data row per widget lets a failure name the widget and leaves the rest of the table to run.
void TestWindowLayout::widgets_data() {
    QTest::addColumn<QString>("name");
    for (const WidgetRow &row : kRows) {
        QTest::newRow(row.name) << QString::fromLatin1(row.name);
    }
}

void TestWindowLayout::widgets() {
    QFETCH(QString, name);
    Window w;
    // The result of find_row is dereferenced without a null check, which holds because
    // widgets_data takes its names from the same table.
    const QString wrong = row_mismatch(w.ui, *find_row(name));
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    // findChildren searches the whole tree, so this also catches a second widget with the same
    // name that the member pointer would not reveal.
    QCOMPARE(w.main.findChildren<QWidget *>(name).size(), 1);
}

// Walks kMembers rather than kRows, which brings in the entries without a row, including the
// layout.
void TestWindowLayout::members_match_object_names() {
    Window w;
    for (const auto &entry : kMembers) {
        QObject *object = entry.second(w.ui);
        QVERIFY2(object, qPrintable(entry.first));
        QCOMPARE(object->objectName(), entry.first);
    }
}

// QObject keeps children in the order they were added, and Qt Widgets stacks later siblings above
// earlier ones. The order of rows within one parent is therefore part of what is tested, and
// sorting kRows by name would break this test.
void TestWindowLayout::creation_order() {
    Window w;
    std::map<QString, QStringList> expected;
    for (const WidgetRow &row : kRows) {
        // Appending in table order builds one list of names per parent. For "tab" it is groupBox_6
        // followed by log_terminal.
        expected[QString::fromLatin1(row.parent)] << QString::fromLatin1(row.name);
    }
    for (const auto &entry : expected) {
        QWidget *parent = entry.first == QLatin1String("centralwidget")
                              ? w.ui.centralwidget
                              : member_widget(w.ui, entry.first);
        QVERIFY(parent);
        QStringList actual;
        for (QObject *child : parent->children()) {
            // Children without a row are ignored. The top strip's container, for example, also has
            // its layout as a child, which would otherwise appear in the list as
            // "horizontalLayout".
            if (find_row(child->objectName())) {
                actual << child->objectName();
            }
        }
        QCOMPARE(actual, entry.second);
    }
}

void TestWindowLayout::window_frame() {
    Window w;
    QCOMPARE(w.main.objectName(), QStringLiteral("MainWindow"));
    QCOMPARE(w.main.windowTitle(), QStringLiteral("Talmur Motion"));
    QCOMPARE(w.main.size(), QSize(709, 819));
    QCOMPARE(w.main.centralWidget(), w.ui.centralwidget);
    QCOMPARE(w.ui.centralwidget->objectName(), QStringLiteral("centralwidget"));
    // menuBar() creates a menu bar on demand, so a non-null result would prove nothing. Only the
    // comparison with the member shows that setupUi installed its own.
    QCOMPARE(w.main.menuBar(), w.ui.menubar);
    QCOMPARE(w.ui.menubar->geometry(), QRect(0, 0, 709, 21));
    QVERIFY(w.ui.menubar->actions().isEmpty());
    // statusBar() also creates its object on demand, so the pointers are compared here too.
    QCOMPARE(w.main.statusBar(), w.ui.statusbar);
    QVERIFY(w.ui.statusbar->currentMessage().isEmpty());

    QCOMPARE(w.ui.tabWidget->count(), 1);
    QCOMPARE(w.ui.tabWidget->widget(0), w.ui.tab);
    QCOMPARE(w.ui.tabWidget->tabText(0), QStringLiteral("Data"));
    QCOMPARE(w.ui.tabWidget->currentIndex(), 0);
    QVERIFY(w.ui.tabWidget->styleSheet().isEmpty());
    // A font set on the page would spread to children without one of their own, such as the three
    // lines.
    QVERIFY(!w.ui.tab->testAttribute(Qt::WA_SetFont));
}

// Checks the placement of the four widgets whose rows carry no geometry.
void TestWindowLayout::top_strip() {
    Window w;
    QHBoxLayout *strip = w.ui.horizontalLayout;
    QCOMPARE(strip->objectName(), QStringLiteral("horizontalLayout"));
    QCOMPARE(strip->parentWidget(), w.ui.horizontalLayoutWidget);
    QCOMPARE(strip->contentsMargins(), QMargins(0, 0, 0, 0));
    QWidget probe;
    // The default spacing comes from the style, so it is compared with that of an untouched layout
    // instead of a fixed number. The probe widget is needed because a layout without a parent has
    // no style to ask.
    QCOMPARE(strip->spacing(), QHBoxLayout(&probe).spacing());

    const QList<QWidget *> order = {w.ui.Connect_Disconnect, w.ui.label_Port, w.ui.Port, w.ui.R};
    // The count is settled before the loop, so itemAt() can't return null for the indexes used
    // below.
    QCOMPARE(strip->count(), order.size());
    for (int i = 0; i < order.size(); ++i) {
        QCOMPARE(strip->itemAt(i)->widget(), order[i]);
        QCOMPARE(strip->stretch(i), 0);
    }
    // Item 1 is the port label, the second entry of the order list.
    QCOMPARE(strip->itemAt(1)->alignment(), Qt::Alignment(Qt::AlignLeft));
    // QWIDGETSIZE_MAX is Qt's default maximum, so only the width is limited here.
    QCOMPARE(w.ui.label_Port->maximumSize(), QSize(50, QWIDGETSIZE_MAX));
    QCOMPARE(w.ui.Port->minimumWidth(), 100);
    QCOMPARE(w.ui.R->minimumWidth(), 30);
    QCOMPARE(w.ui.R->maximumSize(), QSize(40, QWIDGETSIZE_MAX));
    QCOMPARE(w.ui.Connect_Disconnect->minimumSize(), QSize(0, 0));
    QCOMPARE(w.ui.Connect_Disconnect->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
}

// Covers start-up values that WidgetRow has no field for.
void TestWindowLayout::initial_states() {
    Window w;
    QVERIFY(w.ui.gen_files->isChecked());
    for (QLineEdit *edit : {w.ui.p_a_a, w.ui.p_a_m, w.ui.p_a_l, w.ui.p_a_t}) {
        QCOMPARE(edit->alignment(), Qt::Alignment(Qt::AlignCenter));
    }
    // Compared with a new QLineEdit so that the expected value is Qt's own default: only the four
    // p_a fields above are required to be centred.
    QCOMPARE(w.ui.w_s_a->alignment(), QLineEdit().alignment());

    for (QComboBox *box : w.main.findChildren<QComboBox *>()) {
        QVERIFY2(!box->isEditable(), qPrintable(box->objectName()));
        // Qt selects the first item when one is added to an empty combo box and reports -1 when
        // there are none. Port starts out empty and is the -1 case.
        QCOMPARE(box->currentIndex(), box->count() > 0 ? 0 : -1);
    }

    for (QFrame *frame : {w.ui.line, w.ui.line_2, w.ui.line_3}) {
        QCOMPARE(frame->frameShape(), QFrame::HLine);
        QCOMPARE(frame->frameShadow(), QFrame::Sunken);
    }

    // The temperature box alone clamps an out-of-range entry instead of reverting it.
    const struct {
        // With the range 1 to 99, a 0 left in the field becomes 1 under CorrectToNearestValue,
        // while CorrectToPreviousValue brings back the last valid number.
        QSpinBox *box;
        QAbstractSpinBox::CorrectionMode mode;
    } spins[] = {{w.ui.spinBox, QAbstractSpinBox::CorrectToPreviousValue},
                 {w.ui.spinBox_2, QAbstractSpinBox::CorrectToPreviousValue},
                 {w.ui.spinBox_4, QAbstractSpinBox::CorrectToPreviousValue},
                 {w.ui.spinBox_5, QAbstractSpinBox::CorrectToNearestValue}};
    for (const auto &spin : spins) {
        QCOMPARE(spin.box->minimum(), 1);
        QCOMPARE(spin.box->maximum(), 99);
        QCOMPARE(spin.box->value(), 1);
        QCOMPARE(spin.box->correctionMode(), spin.mode);
    }
}

// Takes over the checks that the log_terminal row switches off with its null text and its weight
// of -1.
void TestWindowLayout::terminal_look() {
    Window w;
    QPlainTextEdit *terminal = w.ui.log_terminal;
    QVERIFY(terminal->isReadOnly());
    QVERIFY(!terminal->isUndoRedoEnabled());
    QCOMPARE(terminal->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    QCOMPARE(terminal->horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    QVERIFY(terminal->styleSheet().isEmpty());
    QCOMPARE(terminal->font().family(), QStringLiteral("Courier New"));
    // The tiny size goes with the picture: its lines are 295 characters long and the terminal is
    // 441 pixels wide, which leaves about one and a half pixels per character.
    QCOMPARE(terminal->font().pointSize(), 1);
    QVERIFY(!terminal->font().italic());
    QCOMPARE(terminal->toPlainText(), QString::fromLatin1(startup_picture()));

    const struct {
        QPalette::ColorRole role;
        // Expected for both the active and the inactive group, so the terminal keeps its colours
        // when the window loses focus.
        QColor enabled;
        QColor disabled;
    } roles[] = {
        {QPalette::WindowText, {100, 100, 100}, {52, 52, 52}},
        {QPalette::Button, {104, 104, 104}, {104, 104, 104}},
        {QPalette::Light, {156, 156, 156}, {156, 156, 156}},
        {QPalette::Midlight, {130, 130, 130}, {130, 130, 130}},
        {QPalette::Dark, {52, 52, 52}, {52, 52, 52}},
        {QPalette::Mid, {69, 69, 69}, {69, 69, 69}},
        {QPalette::Text, {255, 255, 255}, {52, 52, 52}},
        {QPalette::BrightText, {255, 255, 255}, {255, 255, 255}},
        {QPalette::ButtonText, {255, 255, 255}, {52, 52, 52}},
        {QPalette::Base, {0, 0, 0}, {104, 104, 104}},
        {QPalette::Window, {104, 104, 104}, {104, 104, 104}},
        {QPalette::Shadow, {0, 0, 0}, {0, 0, 0}},
        {QPalette::AlternateBase, {52, 52, 52}, {104, 104, 104}},
        {QPalette::ToolTipBase, {255, 255, 220}, {255, 255, 220}},
        {QPalette::ToolTipText, {0, 0, 0}, {0, 0, 0}},
        {QPalette::PlaceholderText, {255, 255, 255, 128}, {255, 255, 255, 128}},
    };
    const QPalette palette = terminal->palette();
    for (const auto &r : roles) {
        // The brush style is checked apart from the colour, because two brushes can share a colour
        // and still differ in style. The placeholder role is the one entry expected to have no
        // pattern.
        const Qt::BrushStyle style =
            r.role == QPalette::PlaceholderText ? Qt::NoBrush : Qt::SolidPattern;
        // The failure message carries only the numeric value of the role, for instance 6 for
        // QPalette::Text.
        const QString role = QString::number(int(r.role));
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
            QVERIFY2(palette.color(group, r.role) == r.enabled, qPrintable(role));
            QVERIFY2(palette.brush(group, r.role).style() == style, qPrintable(role));
        }
        QVERIFY2(palette.color(QPalette::Disabled, r.role) == r.disabled, qPrintable(role));
        QVERIFY2(palette.brush(QPalette::Disabled, r.role).style() == style, qPrintable(role));
    }
}

void TestWindowLayout::startup_picture_form() {
    QFile file(QStringLiteral(":/startup_picture.txt"));
    // This call has to come before open(). Constructing the QFile earlier does no harm, since the
    // path is only looked up when the file is opened.
    startup_picture(); // registers the compiled-in resources
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    QCOMPARE(startup_picture(), text);
    // The size follows from the form checked below: 6 leading newlines, 75 lines of 295 characters
    // and 74 newlines between them give 6 + 22125 + 74 = 22205.
    QCOMPARE(text.size(), 22205);
    QVERIFY(text.startsWith("\n\n\n\n\n\n"));
    QVERIFY(!text.endsWith('\n'));

    // mid(6) drops the leading newlines. Because the text does not end in a newline, split() gives
    // exactly the 75 lines, with no empty one at the end.
    const QList<QByteArray> lines = text.mid(6).split('\n');
    QCOMPARE(lines.size(), 75);
    const QByteArray allowed(" .:coCO8@");
    int background = 0;
    for (int i = 0; i < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        const QByteArray where = "line " + QByteArray::number(i);
        // 295 is 145 blanks of left margin plus 150 characters of picture. The length is checked
        // first, so the slices below have their full size.
        QVERIFY2(line.size() == 295, where.constData());
        QVERIFY2(line.left(145) == QByteArray(145, ' '), where.constData());
        const QByteArray picture = line.mid(145);
        QVERIFY2(picture.startsWith(':') && picture.endsWith(':'), where.constData());
        for (char c : picture) {
            QVERIFY2(allowed.contains(c), where.constData());
        }
        if (i < 6 || i >= 70) {
            QVERIFY2(picture == QByteArray(150, ':'), where.constData());
        }
        background += picture.count(':');
    }
    // The border accounts for 1650 of these colons and the 64 lines between for the other 5878.
    // The total notices a changed picture without a second copy of it in the test.
    QCOMPARE(background, 7528);
}

void TestWindowLayout::setup_again_replaces_every_widget() {
    QMainWindow main;
    // Held on the heap so that it can be destroyed in the middle of the test while the window
    // lives on.
    auto first = std::make_unique<Ui_MainWindow>();
    first->setupUi(&main);

    // Leave the window the way a session would.
    main.resize(300, 200);
    // Each value changed from here on differs from its start-up state, so anything carried over
    // into the second setup shows up in the checks at the end.
    main.setWindowTitle(QStringLiteral("busy"));
    first->Connect_Disconnect->setText(QStringLiteral("Disconnect"));
    first->gen_files->setChecked(false);
    first->update_config->setEnabled(true);
    first->s_r_a->setEnabled(true);
    first->on_off_a->setCurrentIndex(1);
    first->w_s_a->setText(QStringLiteral("1234"));
    first->device_vl_id->setText(QStringLiteral("305"));
    // The maximum drops to 5 before the value is set, and 4 still fits, so both properties are
    // away from their defaults of 99 and 1.
    first->spinBox->setMaximum(5);
    first->spinBox->setValue(4);
    first->Port->addItem(QStringLiteral("ttyS0"));
    QPalette green = first->logger_state_active_standby->palette();
    green.setColor(QPalette::Base, Qt::green);
    first->logger_state_active_standby->setPalette(green);
    first->log_terminal->setFont(QFont(QStringLiteral("DejaVu Sans"), 8));
    first->log_terminal->setPlainText(QStringLiteral("downloading"));

    // QPointer turns null when its widget is destroyed, which is how the test can ask about
    // deleted widgets. Plain pointers would dangle.
    QList<QPointer<QWidget>> old;
    for (QWidget *w : main.findChildren<QWidget *>()) {
        old << QPointer<QWidget>(w);
    }
    // Keeps the loop over the old widgets from passing merely because the list is empty.
    QVERIFY(!old.isEmpty());

    Ui_MainWindow second;
    second.setupUi(&main);
    // The first object goes away before the deferred deletions are delivered, so the checks that
    // follow run with only the second one alive.
    first.reset();
    // Widgets released with deleteLater() live until their DeferredDelete event is delivered. The
    // test runs no event loop of its own, so it has to deliver these events explicitly before
    // looking at the old pointers.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    for (const QPointer<QWidget> &w : old) {
        // Null is the passing case, and the message may be evaluated even then, so it must not
        // call objectName() on a null pointer.
        QVERIFY2(w.isNull(), qPrintable(w ? w->objectName() : QString()));
    }
    QCOMPARE(main.size(), QSize(709, 819));
    QCOMPARE(main.windowTitle(), QStringLiteral("Talmur Motion"));
    QCOMPARE(main.centralWidget(), second.centralwidget);
    QCOMPARE(main.menuBar(), second.menubar);
    QCOMPARE(main.statusBar(), second.statusbar);
    for (const WidgetRow &row : kRows) {
        const QString wrong = row_mismatch(second, row);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        // A count of 2 would mean that a widget from the first setup is still in the window beside
        // its replacement.
        QCOMPARE(main.findChildren<QWidget *>(QString::fromLatin1(row.name)).size(), 1);
    }
    QVERIFY(second.gen_files->isChecked());
    QCOMPARE(second.spinBox->maximum(), 99);
    QCOMPARE(second.spinBox->value(), 1);
    QCOMPARE(second.Port->count(), 0);
    // Checks the attribute rather than a colour: the new field must have no palette of its own, so
    // the green background can't have been carried over.
    QVERIFY(!second.logger_state_active_standby->testAttribute(Qt::WA_SetPalette));
    QCOMPARE(second.log_terminal->font().pointSize(), 1);
    QCOMPARE(second.log_terminal->toPlainText(), QString::fromLatin1(startup_picture()));
}

// The values streamed into each row must follow the order and types of the columns. Both folders
// are relative and get placed under a temporary root by the test itself.
void TestWindowLayout::installed_data_folder_rules_data() {
    QTest::addColumn<QString>("app_dir");
    QTest::addColumn<QString>("data_dir");
    QTest::addColumn<bool>("file_present");
    QTest::addColumn<bool>("installed");

    QTest::newRow("installed program") << "usr/local/bin"
                                       << "usr/local/share/tm" << true << true;
    // Same case as the first row, but the slashes at the end must not affect the comparison of the
    // folders.
    QTest::newRow("installed, trailing slash") << "usr/local/bin/"
                                               << "usr/local/share/tm/" << true << true;
    // The folders fit together here, so only the missing file makes the answer negative.
    QTest::newRow("installed but file missing") << "usr/local/bin"
                                                << "usr/local/share/tm" << false << false;
    QTest::newRow("build tree") << "build/app"
                                << "usr/local/share/tm" << true << false;
    // The program sits in a bin folder, but under opt, while the data belongs to usr/local.
    QTest::newRow("bin of another prefix") << "opt/bin"
                                           << "usr/local/share/tm" << true << false;
    // The prefix "usr" is also the beginning of the text "usr2/share/tm". A plain string
    // comparison would accept this pair, so the match has to respect folder boundaries.
    QTest::newRow("prefix only a name prefix") << "usr/bin"
                                               << "usr2/share/tm" << true << false;
    QTest::newRow("no data folder compiled in") << "usr/local/bin"
                                                << "" << true << false;
}

void TestWindowLayout::installed_data_folder_rules() {
    QFETCH(QString, app_dir);
    QFETCH(QString, data_dir);
    QFETCH(bool, file_present);
    QFETCH(bool, installed);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString app = root.filePath(app_dir);
    // An empty name is kept empty instead of being joined to the root, which would turn "no data
    // folder" into the root folder itself.
    const QString data = data_dir.isEmpty() ? QString() : root.filePath(data_dir);
    QVERIFY(QDir().mkpath(app));
    if (!data.isEmpty()) {
        QVERIFY(QDir().mkpath(data));
        if (file_present) {
            // Opening for writing creates an empty file, which is enough because the test only
            // asks whether it is present.
            QFile gif(QDir(data).filePath(QStringLiteral("logo180.gif")));
            QVERIFY(gif.open(QIODevice::WriteOnly));
        }
    }

    const QString found = installed_data_folder(app, data, QStringLiteral("logo180.gif"));
    // Both sides are booleans, so the rows with a negative answer expect an empty string and not
    // merely some other folder.
    QCOMPARE(found.isEmpty(), !installed);
    if (installed) {
        // Canonical paths remove trailing slashes and symbolic links, which a temporary folder may
        // contain. They need an existing folder, and this branch is only reached by rows that
        // created one.
        QCOMPARE(QDir(found).canonicalPath(), QDir(data).canonicalPath());
    }
}

// The folder is empty, so the function must return a full path even though neither file exists.
void TestWindowLayout::resource_path_falls_back_to_cwd() {
    CwdInTempDir cwd;
    for (const QString &relative : {QStringLiteral("logo180.gif"), QStringLiteral("sub/x.txt")}) {
        const QString path = Ui_MainWindow::resource_path(relative);
        QVERIFY2(QDir::isAbsolutePath(path), qPrintable(path));
        QCOMPARE(QFileInfo(path).fileName(), QFileInfo(relative).fileName());
        // Compares the complete path, so losing the "sub" part of the second name would fail here
        // although the file name check above passes. cleanPath() works on the text alone, whereas
        // canonicalPath() would return nothing for a missing file.
        QCOMPARE(QDir::cleanPath(path),
                 QDir::cleanPath(QDir(cwd.path()).absoluteFilePath(relative)));
    }
}

void TestWindowLayout::window_icon_from_cwd() {
    const QString shipped = QFINDTESTDATA("../resources/logo180.gif");
    QVERIFY(!shipped.isEmpty());
    const QImage image(shipped);
    // An image that failed to load has size 0 by 0, so this also shows that the GIF can be decoded
    // before the icon test relies on it.
    QCOMPARE(image.size(), QSize(180, 180));

    CwdInTempDir cwd;
    // The copy must be in place before the window is built, because the icon is set up during
    // construction.
    QVERIFY(QFile::copy(shipped, QDir(cwd.path()).filePath(QStringLiteral("logo180.gif"))));
    Window w;
    QVERIFY(!w.main.windowIcon().isNull());
    // An icon can be non-null and still be unable to produce a picture, so a pixmap is requested
    // as well.
    QVERIFY(!w.main.windowIcon().pixmap(QSize(180, 180), QIcon::Normal, QIcon::Off).isNull());
}

void TestWindowLayout::missing_icon_leaves_no_icon() {
    CwdInTempDir cwd;
    reported.clear();
    // The handler is swapped only while the window is built. No check that could return early
    // stands between the two calls, so the previous handler is put back before the first QVERIFY2
    // runs.
    const QtMessageHandler previous = qInstallMessageHandler(record_warnings);
    Window w;
    qInstallMessageHandler(previous);
    // A missing icon must pass without a warning, and if there were any, their full text becomes
    // the failure message.
    QVERIFY2(reported.isEmpty(), qPrintable(reported.join(QLatin1Char('\n'))));
    QVERIFY(w.main.windowIcon().isNull());
    QCOMPARE(w.main.windowTitle(), QStringLiteral("Talmur Motion"));
    QVERIFY(w.ui.log_terminal);
}

// Supplies main() with a QApplication, which widgets need before they can be created. The moc file
// is included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestWindowLayout)
#include "tst_window_layout.moc"
