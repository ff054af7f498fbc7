/*
 * Builds the main window from fixed pixel positions and finds the files that go with it. setupUi
 * creates the widgets through small helpers that set name, geometry and font, and then calls
 * retranslateUi, which fills in the texts. Lists are created with empty rows first and get their
 * words in that second step, both from the same setting tables. The icon is looked up in an
 * installed data folder or else in the current folder, while the startup picture comes from the
 * built-in resources and is read once.
 */
#include "ui/ui_mainwindow.h"

#include "logger/settings.h"
#include "ui/setting_lists.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QIcon>
#include <QPalette>

#include <initializer_list>

// The resource initialiser lives in a static library; without a reference from code the linker
// drops it and ":/startup_picture.txt" does not exist.
static void init_talmur_resources() {
    // Q_INIT_RESOURCE cannot be used inside a namespace, which is why this function stands outside
    // the unnamed one below.
    Q_INIT_RESOURCE(resources);
}

namespace {

// The two placeholders differ in length, so each is a source text of its own for translation.
const char *const kNoValue = "-------------";
const char *const kNoState = "--------------";

// Looks the text up in the "MainWindow" context and gives back the text itself when no translation
// is installed, so the English strings double as keys. The bytes are taken as UTF-8, which the "±"
// in the list items relies on.
QString tr_main(const char *text) {
    return QCoreApplication::translate("MainWindow", text);
}

// Weight alone: family and size keep following the application font.
QFont weight_font(int weight) {
    QFont font;
    // setBold picks one of two standard weights, and setWeight then puts the exact number in its
    // place. In the other order setBold would overwrite the weight asked for.
    font.setBold(weight > QFont::Normal);
    font.setWeight(weight);
    return font;
}

// The parent owns the new widget and deletes it. With a null parent the caller has to hand the
// widget to an owner later, as setupUi does with the tab page.
template <typename W> W *make(QWidget *parent, const char *name) {
    auto *widget = new W(parent);
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// The geometry is relative to the parent, not to the window: a label at (10, 20) in a group box at
// (470, 80) shows at (480, 100) of the central widget.
template <typename W>
W *place(QWidget *parent, const char *name, const QRect &geometry, const QFont &font) {
    W *widget = make<W>(parent, name);
    widget->setGeometry(geometry);
    widget->setFont(font);
    return widget;
}

// Read-only stops typing but not setText, so code can still show values here and the user can
// select and copy them.
QLineEdit *read_only_edit(QWidget *parent, const char *name, const QRect &geometry,
                          const QFont &font) {
    auto *edit = place<QLineEdit>(parent, name, geometry, font);
    edit->setReadOnly(true);
    return edit;
}

// A list's items are its setting's values, in the window's order.
void set_items(QComboBox *box, const Setting &setting) {
    // setItemText changes rows that exist and adds none. The box must therefore have been created
    // with the list_count of the same setting, otherwise the surplus texts are lost.
    for (int i = 0; i < list_count(setting); ++i) {
        box->setItemText(i, tr_main(list_item(setting, i).item));
    }
}

// Adds the rows without words; retranslateUi writes them later. Since the rows stay and only their
// text changes, a second translation keeps the user's selection. The first row added becomes the
// current one, so a new box starts at place 0.
QComboBox *combo(QWidget *parent, const char *name, const QRect &geometry, const QFont &font,
                 int items, bool enabled = true) {
    auto *box = place<QComboBox>(parent, name, geometry, font);
    for (int i = 0; i < items; ++i) {
        box->addItem(QString());
    }
    box->setEnabled(enabled);
    return box;
}

QSpinBox *start_block_spin(QWidget *parent, const char *name, const QRect &geometry,
                           const QFont &font) {
    auto *spin = place<QSpinBox>(parent, name, geometry, font);
    // Start blocks run from 1 to 99, and both limits count as valid entries.
    spin->setMinimum(1);
    spin->setMaximum(99);
    spin->setValue(1);
    return spin;
}

// Takes no font, unlike the other placed widgets, because a line shows no text.
QFrame *frame_line(QWidget *parent, const char *name, const QRect &geometry) {
    auto *frame = make<QFrame>(parent, name);
    frame->setGeometry(geometry);
    frame->setFrameShape(QFrame::HLine);
    frame->setFrameShadow(QFrame::Sunken);
    return frame;
}

// One row of the terminal's colours: a role with its colour for a usable widget and its colour for
// a disabled one.
struct PaletteEntry {
    QPalette::ColorRole role;
    QColor enabled;
    QColor disabled;
};

// White on black while enabled, greyed out when disabled.
QPalette terminal_palette() {
    const std::initializer_list<PaletteEntry> entries = {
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
    };
    QPalette palette;
    for (const PaletteEntry &entry : entries) {
        // The enabled colour goes to both the active and the inactive group, so the terminal looks
        // the same when the window loses focus. Only the disabled group gets the second colour:
        // Text is 255 white in the first two and 52 grey in the third.
        const QBrush enabled(entry.enabled, Qt::SolidPattern);
        palette.setBrush(QPalette::Active, entry.role, enabled);
        palette.setBrush(QPalette::Inactive, entry.role, enabled);
        palette.setBrush(QPalette::Disabled, entry.role, QBrush(entry.disabled, Qt::SolidPattern));
    }
    // Half-transparent white, alpha 128 of 255. The brush keeps this colour although its style is
    // set to no fill, and it is the same in all three groups, unlike the roles above.
    QBrush placeholder(QColor(255, 255, 255, 128));
    placeholder.setStyle(Qt::NoBrush);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setBrush(group, QPalette::PlaceholderText, placeholder);
    }
    return palette;
}

// A fixed-pitch family keeps the columns of character art in line. One point is the smallest whole
// size a QFont takes, since the size must be above zero; it applies to all text in the terminal
// until another font is set.
QFont terminal_font() {
    QFont font;
    font.setFamily(QStringLiteral("Courier New"));
    font.setPointSize(1);
    font.setItalic(false);
    return font;
}

} // namespace

QByteArray startup_picture() {
    // The lambda runs on the first call only and later calls return the stored bytes. A failed
    // open is stored too, as an empty array, so it is not tried again.
    static const QByteArray picture = [] {
        // Must come before the open: the ":/" path resolves only once the resources are
        // registered.
        init_talmur_resources();
        QFile file(QStringLiteral(":/startup_picture.txt"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    return picture;
}

// Returns the cleaned data folder if it belongs to the same install as the program and holds the
// wanted file, otherwise an empty string. With the program in /opt/talmur/bin and data in
// /opt/talmur/bin/../share/talmur the prefix is /opt/talmur/ and the result
// /opt/talmur/share/talmur, provided the file is there.
QString installed_data_folder(const QString &application_dir, const QString &data_dir,
                              const QString &relative_path) {
    if (application_dir.isEmpty() || data_dir.isEmpty()) {
        return QString();
    }
    // Cleaning drops a trailing slash, without which fileName would be empty and the test for
    // "bin" would fail.
    const QString bin = QDir::cleanPath(application_dir);
    if (QFileInfo(bin).fileName() != QLatin1String("bin")) {
        return QString();
    }
    QString prefix = QDir::cleanPath(bin + QStringLiteral("/.."));
    // The closing slash makes the comparison stop at a folder boundary: without it /opt/talmur
    // would also accept /opt/talmur-old/share. A program in /bin has the prefix "/", which already
    // ends in one and must not get a second.
    if (!prefix.endsWith(QLatin1Char('/'))) {
        prefix += QLatin1Char('/');
    }
    // A build tree or a copy elsewhere must not pick up whatever an older install left behind.
    const QString data = QDir::cleanPath(data_dir);
    // Both paths have been cleaned, so any ".." is resolved before the texts are compared. The
    // test asks for the file itself, so a data folder that lacks it counts as not installed.
    if (!data.startsWith(prefix) || !QFileInfo::exists(QDir(data).filePath(relative_path))) {
        return QString();
    }
    return data;
}

// Gives an absolute path whether or not the file exists, so callers check for it themselves. The
// choice of folder is made anew for each file: one missing from the installed folder is looked for
// in the current folder.
QString Ui_MainWindow::resource_path(const QString &relative_path) {
#ifdef TALMUR_DATA_DIR
    // The data folder is compiled in relative to the install prefix, the bin folder's parent.
    const QString bin = QCoreApplication::applicationDirPath();
    // TALMUR_DATA_DIR has to be a string literal, as it is joined to "../" at compile time. With
    // "share/talmur" and a program in /usr/bin this passes /usr/bin/../share/talmur, which the
    // function cleans to /usr/share/talmur.
    const QString installed = installed_data_folder(
        bin, QDir(bin).filePath(QStringLiteral("../" TALMUR_DATA_DIR)), relative_path);
#else
    const QString installed;
#endif
    // The current folder is where the program was started from, which need not be the folder it
    // lies in.
    const QDir base(installed.isEmpty() ? QDir::current().absolutePath() : installed);
    return base.absoluteFilePath(relative_path);
}

// Call once, before any of the widget pointers is used. Parents are created before their children,
// and the texts come last because they need the whole set of widgets.
void Ui_MainWindow::setupUi(QMainWindow *MainWindow) {
    MainWindow->setObjectName(QStringLiteral("MainWindow"));
    // The positions below are worked out for this size. Apart from the port row, which has a
    // layout, the widgets keep their place and size when the window is resized.
    MainWindow->resize(709, 819);
    // A missing icon file is normal outside the package: the window then has no icon of its own.
    QIcon icon;
    const QString icon_file = resource_path(QStringLiteral("logo180.gif"));
    if (QFileInfo::exists(icon_file)) {
        icon.addFile(icon_file, QSize(), QIcon::Normal, QIcon::Off);
    }
    MainWindow->setWindowIcon(icon);

    const QFont bold = weight_font(75);
    // Widgets inherit the font of their parent, so the fields inside a bold group box need the
    // normal weight set explicitly; leaving it out would make them bold too.
    const QFont normal = weight_font(50);

    centralwidget = make<QWidget>(MainWindow, "centralwidget");

    horizontalLayoutWidget = make<QWidget>(centralwidget, "horizontalLayoutWidget");
    horizontalLayoutWidget->setGeometry(QRect(10, 0, 251, 31));
    // The one row that arranges itself: the layout shares the 251 by 31 pixels among the button,
    // label, port list and R within the width limits set below.
    horizontalLayout = new QHBoxLayout(horizontalLayoutWidget);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setContentsMargins(0, 0, 0, 0);
    Connect_Disconnect = make<QPushButton>(horizontalLayoutWidget, "Connect_Disconnect");
    horizontalLayout->addWidget(Connect_Disconnect);
    label_Port = make<QLabel>(horizontalLayoutWidget, "label_Port");
    // Limits the width alone; QWIDGETSIZE_MAX leaves the height free.
    label_Port->setMaximumSize(QSize(50, QWIDGETSIZE_MAX));
    horizontalLayout->addWidget(label_Port, 0, Qt::AlignLeft);
    Port = make<QComboBox>(horizontalLayoutWidget, "Port");
    Port->setMinimumSize(QSize(100, 0));
    horizontalLayout->addWidget(Port);
    R = make<QPushButton>(horizontalLayoutWidget, "R");
    R->setMinimumSize(QSize(30, 0));
    R->setMaximumSize(QSize(40, QWIDGETSIZE_MAX));
    horizontalLayout->addWidget(R);

    sc_rc = make<QPushButton>(centralwidget, "sc_rc");
    sc_rc->setGeometry(QRect(10, 40, 251, 30));
    button_set_time_gen_info = make<QPushButton>(centralwidget, "button_set_time_gen_info");
    button_set_time_gen_info->setGeometry(QRect(270, 40, 191, 30));

    groupDevice = place<QGroupBox>(centralwidget, "groupDevice", QRect(10, 80, 451, 81), bold);
    label_3 = place<QLabel>(groupDevice, "label_3", QRect(10, 20, 90, 20), normal);
    label_4 = place<QLabel>(groupDevice, "label_4", QRect(10, 50, 90, 20), normal);
    label_5 = place<QLabel>(groupDevice, "label_5", QRect(250, 20, 101, 20), normal);
    device_vl_id = read_only_edit(groupDevice, "device_vl_id", QRect(110, 20, 70, 20), normal);
    device_vl_type = read_only_edit(groupDevice, "device_vl_type", QRect(110, 50, 331, 20), normal);
    device_vl_production_number =
        read_only_edit(groupDevice, "device_vl_production_number", QRect(360, 20, 81, 20), normal);

    groupBox = place<QGroupBox>(centralwidget, "groupBox", QRect(470, 80, 220, 81), bold);
    label_6 = place<QLabel>(groupBox, "label_6", QRect(10, 20, 90, 20), normal);
    time_vl_time = read_only_edit(groupBox, "time_vl_time", QRect(100, 20, 111, 20), normal);

    groupBox_2 = place<QGroupBox>(centralwidget, "groupBox_2", QRect(470, 160, 221, 111), bold);
    label_10 = place<QLabel>(groupBox_2, "label_10", QRect(10, 20, 90, 20), normal);
    label_11 = place<QLabel>(groupBox_2, "label_11", QRect(10, 50, 90, 20), normal);
    logger_state_active_standby =
        read_only_edit(groupBox_2, "logger_state_active_standby", QRect(110, 20, 101, 20), normal);
    logger_state_temperature =
        read_only_edit(groupBox_2, "logger_state_temperature", QRect(110, 50, 101, 20), normal);
    logger_state_main_voltage =
        read_only_edit(groupBox_2, "logger_state_main_voltage", QRect(110, 80, 101, 20), normal);
    label_22 = place<QLabel>(groupBox_2, "label_22", QRect(10, 80, 90, 20), normal);

    // The local name points to the same group box as the member and only shortens the lines below.
    QGroupBox *config = groupDevice_3 =
        place<QGroupBox>(centralwidget, "groupDevice_3", QRect(10, 270, 681, 171), bold);
    label_18 = place<QLabel>(config, "label_18", QRect(10, 50, 31, 16), normal);
    label_19 = place<QLabel>(config, "label_19", QRect(10, 80, 31, 16), normal);
    label_20 = place<QLabel>(config, "label_20", QRect(10, 110, 31, 16), normal);
    label_30 = place<QLabel>(config, "label_30", QRect(10, 140, 31, 16), normal);
    label_21 = place<QLabel>(config, "label_21", QRect(72, 20, 41, 16), normal);
    label_23 = place<QLabel>(config, "label_23", QRect(170, 20, 61, 16), normal);
    label_31 = place<QLabel>(config, "label_31", QRect(274, 20, 91, 16), normal);
    label_32 = place<QLabel>(config, "label_32", QRect(400, 20, 71, 16), normal);
    label_33 = place<QLabel>(config, "label_33", QRect(500, 20, 61, 16), normal);
    label_36 = place<QLabel>(config, "label_36", QRect(580, 20, 71, 16), normal);
    // The grid has one row per sensor, told apart by the last letter of the name: a at y 50, m at
    // 80, l at 110 and t at 140. The item counts must come from the same settings that
    // retranslateUi passes to set_items for these boxes.
    on_off_a = combo(config, "on_off_a", QRect(60, 50, 65, 21), normal, list_count(kSwitch));
    on_off_m = combo(config, "on_off_m", QRect(60, 80, 65, 21), normal, list_count(kSwitch));
    on_off_l = combo(config, "on_off_l", QRect(60, 110, 65, 21), normal, list_count(kSwitch));
    on_off_t = combo(config, "on_off_t", QRect(60, 140, 65, 21), normal, list_count(kSwitch));
    // The rate and range lists start disabled, while the ON/OFF lists can be used at once. Nothing
    // in setupUi enables them later.
    s_r_a = combo(config, "s_r_a", QRect(154, 50, 91, 21), normal, list_count(kAccRate), false);
    s_r_m = combo(config, "s_r_m", QRect(154, 80, 91, 21), normal, list_count(kMagRate), false);
    // Light and temperature have a single rate that is not in the setting tables, hence the
    // literal count of 1; retranslateUi writes its text at index 0.
    s_r_l = combo(config, "s_r_l", QRect(154, 110, 91, 21), normal, 1, false);
    s_r_t = combo(config, "s_r_t", QRect(154, 140, 91, 21), normal, 1, false);
    r_r_a = combo(config, "r_r_a", QRect(270, 50, 95, 21), normal, list_count(kAccRange), false);
    r_r_m =
        combo(config, "r_r_m", QRect(270, 80, 95, 21), normal, list_count(kMagResolution), false);
    w_s_a = read_only_edit(config, "w_s_a", QRect(405, 50, 60, 20), normal);
    w_s_m = read_only_edit(config, "w_s_m", QRect(405, 80, 60, 20), normal);
    w_s_l = read_only_edit(config, "w_s_l", QRect(405, 110, 60, 20), normal);
    w_s_t = read_only_edit(config, "w_s_t", QRect(405, 140, 60, 20), normal);
    p_a_a = read_only_edit(config, "p_a_a", QRect(508, 50, 49, 20), normal);
    p_a_m = read_only_edit(config, "p_a_m", QRect(508, 80, 49, 20), normal);
    p_a_l = read_only_edit(config, "p_a_l", QRect(508, 110, 49, 20), normal);
    p_a_t = read_only_edit(config, "p_a_t", QRect(508, 140, 49, 20), normal);
    for (QLineEdit *edit : {p_a_a, p_a_m, p_a_l, p_a_t}) {
        edit->setAlignment(Qt::AlignCenter);
    }
    d_a_a = read_only_edit(config, "d_a_a", QRect(585, 50, 55, 20), normal);
    d_a_m = read_only_edit(config, "d_a_m", QRect(585, 80, 55, 20), normal);
    d_a_l = read_only_edit(config, "d_a_l", QRect(585, 110, 55, 20), normal);
    d_a_t = read_only_edit(config, "d_a_t", QRect(585, 140, 55, 20), normal);
    update_config = place<QPushButton>(config, "update_config", QRect(270, 130, 91, 31), bold);
    // Starts disabled like the rate lists, so a click does nothing until other code enables the
    // button.
    update_config->setEnabled(false);

    groupBox_4 = place<QGroupBox>(centralwidget, "groupBox_4", QRect(10, 160, 221, 111), bold);
    label_24 = place<QLabel>(groupBox_4, "label_24", QRect(10, 80, 90, 20), normal);
    label_25 = place<QLabel>(groupBox_4, "label_25", QRect(10, 50, 90, 20), normal);
    label_26 = place<QLabel>(groupBox_4, "label_26", QRect(10, 20, 90, 20), normal);
    firmware_date = read_only_edit(groupBox_4, "firmware_date", QRect(110, 50, 101, 20), normal);
    firmware_version =
        read_only_edit(groupBox_4, "firmware_version", QRect(110, 20, 101, 20), normal);
    firmware_description =
        read_only_edit(groupBox_4, "firmware_description", QRect(110, 80, 101, 20), normal);

    tabWidget = make<QTabWidget>(centralwidget, "tabWidget");
    tabWidget->setGeometry(QRect(10, 450, 691, 321));
    // Created without a parent because addTab below takes the page over. Until then nothing else
    // owns it.
    tab = make<QWidget>(nullptr, "tab");
    QGroupBox *commands = groupBox_6 =
        place<QGroupBox>(tab, "groupBox_6", QRect(450, 0, 231, 291), bold);
    read_acc_data_button =
        place<QPushButton>(commands, "read_acc_data_button", QRect(124, 20, 101, 21), normal);
    erase_acc_data_button =
        place<QPushButton>(commands, "erase_acc_data_button", QRect(10, 170, 95, 31), normal);
    read_mag_data_button =
        place<QPushButton>(commands, "read_mag_data_button", QRect(124, 50, 101, 21), normal);
    erase_mag_data_button =
        place<QPushButton>(commands, "erase_mag_data_button", QRect(130, 170, 95, 31), normal);
    read_temperature_data_button = place<QPushButton>(commands, "read_temperature_data_button",
                                                      QRect(124, 110, 101, 21), normal);
    erase_light_data_button =
        place<QPushButton>(commands, "erase_light_data_button", QRect(10, 210, 95, 31), normal);
    erase_temperature_data_button = place<QPushButton>(commands, "erase_temperature_data_button",
                                                       QRect(130, 210, 95, 31), normal);
    read_Light_data_button =
        place<QPushButton>(commands, "read_Light_data_button", QRect(124, 80, 101, 21), normal);
    erase_all_data_button =
        place<QPushButton>(commands, "erase_all_data_button", QRect(10, 250, 215, 31), normal);
    // Three lines ten pixels apart separate the read buttons above from the erase buttons, which
    // begin at y 170.
    line = frame_line(commands, "line", QRect(9, 140, 218, 3));
    line_2 = frame_line(commands, "line_2", QRect(9, 150, 218, 3));
    line_3 = frame_line(commands, "line_3", QRect(9, 160, 218, 3));
    label_34 = place<QLabel>(commands, "label_34", QRect(6, 21, 61, 16), normal);
    label_35 = place<QLabel>(commands, "label_35", QRect(6, 50, 61, 16), normal);
    label_37 = place<QLabel>(commands, "label_37", QRect(6, 80, 61, 16), normal);
    label_38 = place<QLabel>(commands, "label_38", QRect(6, 110, 61, 16), normal);
    // Each box sits beside one read button, which the names don't show: spinBox goes with
    // acceleration, spinBox_2 with magnetometer, spinBox_4 with light and spinBox_5 with
    // temperature. The rows match by their y positions, 21 next to 20 and so on.
    spinBox = start_block_spin(commands, "spinBox", QRect(61, 21, 61, 20), normal);
    spinBox_2 = start_block_spin(commands, "spinBox_2", QRect(61, 51, 61, 20), normal);
    spinBox_4 = start_block_spin(commands, "spinBox_4", QRect(61, 81, 61, 20), normal);
    spinBox_5 = start_block_spin(commands, "spinBox_5", QRect(61, 111, 61, 20), normal);
    // An entry below the range goes to the nearest limit, so 0 becomes 1. The other three boxes
    // keep Qt's default and return to their previous value.
    spinBox_5->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);

    log_terminal = make<QPlainTextEdit>(tab, "log_terminal");
    log_terminal->setGeometry(QRect(5, 5, 441, 281));
    log_terminal->setPalette(terminal_palette());
    log_terminal->setFont(terminal_font());
    log_terminal->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    log_terminal->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Without this, text added by code could pile up in the undo history of a long log, although
    // the user cannot edit it.
    log_terminal->setUndoRedoEnabled(false);
    log_terminal->setReadOnly(true);
    // The title stays empty here, as retranslateUi sets it. From this call on the tab widget owns
    // the page and, through it, the commands and the terminal.
    tabWidget->addTab(tab, QString());

    groupBox_8 = place<QGroupBox>(centralwidget, "groupBox_8", QRect(240, 160, 221, 111), bold);
    label_27 = place<QLabel>(groupBox_8, "label_27", QRect(10, 80, 90, 20), normal);
    label_28 = place<QLabel>(groupBox_8, "label_28", QRect(10, 50, 90, 20), normal);
    label_29 = place<QLabel>(groupBox_8, "label_29", QRect(10, 20, 90, 20), normal);
    bootloader_date =
        read_only_edit(groupBox_8, "bootloader_date", QRect(110, 50, 101, 20), normal);
    bootloader_version =
        read_only_edit(groupBox_8, "bootloader_version", QRect(110, 20, 101, 20), normal);
    bootloader_description =
        read_only_edit(groupBox_8, "bootloader_description", QRect(110, 80, 101, 20), normal);

    ss_logger = make<QPushButton>(centralwidget, "ss_logger");
    ss_logger->setGeometry(QRect(470, 40, 221, 30));
    gen_files = make<QCheckBox>(centralwidget, "gen_files");
    gen_files->setGeometry(QRect(270, 20, 111, 17));
    // Checked from the start, so info files are on unless the user clears the box.
    gen_files->setChecked(true);

    // The main window takes ownership and fits this widget between the menu bar and the status
    // bar.
    MainWindow->setCentralWidget(centralwidget);
    menubar = make<QMenuBar>(MainWindow, "menubar");
    menubar->setGeometry(QRect(0, 0, 709, 21));
    MainWindow->setMenuBar(menubar);
    statusbar = make<QStatusBar>(MainWindow, "statusbar");
    MainWindow->setStatusBar(statusbar);

    // Has to follow the last widget created above: it uses their pointers without checking them
    // for null.
    retranslateUi(MainWindow);

    tabWidget->setCurrentIndex(0);
}

// Needs a finished setupUi. It may run again after a language change and list selections survive
// that, but it also puts back start values: the Connect caption, the placeholders and the
// terminal's text replace whatever was shown before.
void Ui_MainWindow::retranslateUi(QMainWindow *MainWindow) {
    MainWindow->setWindowTitle(tr_main("Talmur Motion"));
    Connect_Disconnect->setText(tr_main("Connect"));
    label_Port->setText(tr_main("Port"));
    R->setText(tr_main("R"));
    sc_rc->setText(tr_main("Reload"));
    button_set_time_gen_info->setText(tr_main("Set Time and Generate Info file"));

    groupDevice->setTitle(tr_main("Device"));
    label_3->setText(tr_main("Logger ID"));
    label_4->setText(tr_main("PCB Type"));
    label_5->setText(tr_main("Production Number"));

    groupBox->setTitle(tr_main("Time"));
    label_6->setText(tr_main("Logger Time (UTC)"));

    groupBox_2->setTitle(tr_main("Logger State"));
    label_10->setText(tr_main("Active/StandBy"));
    label_11->setText(tr_main("Temperature"));
    // Of the three state fields only this one gets a placeholder; temperature and main voltage
    // stay empty until a value is written.
    logger_state_active_standby->setText(tr_main(kNoState));
    label_22->setText(tr_main("Main Voltage"));

    groupDevice_3->setTitle(tr_main("Device Config"));
    label_18->setText(tr_main("Acc."));
    label_19->setText(tr_main("Mag."));
    label_20->setText(tr_main("Light"));
    label_30->setText(tr_main("Temp."));
    label_21->setText(tr_main("ON/OFF"));
    label_23->setText(tr_main("Sample Rate"));
    label_31->setText(tr_main("Range/Resolution"));
    label_32->setText(tr_main("Written Sector"));
    label_33->setText(tr_main("% Available"));
    label_36->setText(tr_main("Days Available"));
    for (QComboBox *box : {on_off_a, on_off_m, on_off_l, on_off_t}) {
        set_items(box, kSwitch);
    }
    set_items(s_r_a, kAccRate);
    set_items(s_r_m, kMagRate);
    // Index 0 is the only row these two boxes have, and the text is given here because set_items
    // has no setting to read it from.
    s_r_l->setItemText(0, tr_main("[1] 1 Hz"));
    s_r_t->setItemText(0, tr_main("[1] 1 Hz"));
    set_items(r_r_a, kAccRange);
    set_items(r_r_m, kMagResolution);
    // Written sectors, percentage and days for the four sensors, twelve fields in all, share one
    // placeholder until real values arrive.
    for (QLineEdit *edit :
         {w_s_a, w_s_m, w_s_l, w_s_t, p_a_a, p_a_m, p_a_l, p_a_t, d_a_a, d_a_m, d_a_l, d_a_t}) {
        edit->setText(tr_main(kNoValue));
    }
    update_config->setText(tr_main("Update Config"));

    groupBox_4->setTitle(tr_main("Firmware"));
    label_24->setText(tr_main("Description"));
    label_25->setText(tr_main("Date"));
    label_26->setText(tr_main("Version"));

    groupBox_6->setTitle(tr_main("Commands"));
    read_acc_data_button->setText(tr_main("Read Acc. Data"));
    erase_acc_data_button->setText(tr_main("Erase Acc. Data"));
    read_mag_data_button->setText(tr_main("Read Mag. Data"));
    erase_mag_data_button->setText(tr_main("Erase Mag. Data"));
    read_temperature_data_button->setText(tr_main("Read Temp. Data"));
    erase_light_data_button->setText(tr_main("Erase Light Data"));
    erase_temperature_data_button->setText(tr_main("Erase Temp. Data"));
    read_Light_data_button->setText(tr_main("Read Light Data"));
    erase_all_data_button->setText(tr_main("Erase All Data"));
    for (QLabel *label : {label_34, label_35, label_37, label_38}) {
        label->setText(tr_main("Start Block"));
    }
    // Replaces the whole content of the terminal, including any log lines. The picture passes
    // through the translation like other texts and comes out unchanged when no translation for it
    // exists.
    log_terminal->setPlainText(tr_main(startup_picture().constData()));
    // Asking for the page's index keeps the title on the right tab even if others are added before
    // it.
    tabWidget->setTabText(tabWidget->indexOf(tab), tr_main("Data"));

    groupBox_8->setTitle(tr_main("Bootloader"));
    label_27->setText(tr_main("Description"));
    label_28->setText(tr_main("Date"));
    label_29->setText(tr_main("Version"));

    ss_logger->setText(tr_main("Activate/Deactivate Logger"));
    gen_files->setText(tr_main("Generate Info File"));
}
