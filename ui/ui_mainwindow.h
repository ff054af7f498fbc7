/*
 * Holds pointers to the main window's widgets, so code behind the window can reach them as members
 * instead of looking them up by object name. setupUi and retranslateUi take the window as an
 * argument because no pointer to it is kept here. The pointers start out null, so none may be
 * dereferenced before setupUi has filled it in. Beside the class stand helpers that find shipped
 * data files and supply the terminal's start-up picture as bytes.
 */
#pragma once

#include <QApplication>
#include <QByteArray>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QString>
#include <QTabWidget>
#include <QWidget>

// The main window's widgets at their fixed places. The members only point at widgets owned by the
// window's parent-child tree, so a new instance can rebuild the window on top of an old one.
class Ui_MainWindow {
public:
    // A QMainWindow has one central widget at a time, and setting a new one deletes the former
    // along with its children. After such a rebuild an older instance of this class still holds
    // the old addresses, which must not be used.
    QWidget *centralwidget = nullptr;

    // A layout is not a widget and has no place on screen by itself, so this plain widget gives
    // the row its position and size among neighbours put at fixed places.
    QWidget *horizontalLayoutWidget = nullptr;
    QHBoxLayout *horizontalLayout = nullptr;
    QPushButton *Connect_Disconnect = nullptr;
    QLabel *label_Port = nullptr;
    QComboBox *Port = nullptr;
    QPushButton *R = nullptr;

    QPushButton *sc_rc = nullptr;
    QPushButton *button_set_time_gen_info = nullptr;

    QGroupBox *groupDevice = nullptr;
    QLabel *label_3 = nullptr;
    QLabel *label_4 = nullptr;
    QLabel *label_5 = nullptr;
    QLineEdit *device_vl_id = nullptr;
    QLineEdit *device_vl_type = nullptr;
    QLineEdit *device_vl_production_number = nullptr;

    QGroupBox *groupBox = nullptr;
    QLabel *label_6 = nullptr;
    QLineEdit *time_vl_time = nullptr;

    QGroupBox *groupBox_2 = nullptr;
    QLabel *label_10 = nullptr;
    QLabel *label_11 = nullptr;
    QLineEdit *logger_state_active_standby = nullptr;
    QLineEdit *logger_state_temperature = nullptr;
    QLineEdit *logger_state_main_voltage = nullptr;
    QLabel *label_22 = nullptr;

    QGroupBox *groupDevice_3 = nullptr;
    QLabel *label_18 = nullptr;
    QLabel *label_19 = nullptr;
    QLabel *label_20 = nullptr;
    QLabel *label_30 = nullptr;
    QLabel *label_21 = nullptr;
    QLabel *label_23 = nullptr;
    QLabel *label_31 = nullptr;
    QLabel *label_32 = nullptr;
    QLabel *label_33 = nullptr;
    QLabel *label_36 = nullptr;
    // The suffixes _a, _m, _l and _t combine with six prefixes from here to d_a_t. Five prefixes
    // have all four suffixes but r_r_ has only _a and _m, which makes 5 * 4 + 2 = 22 fields. Code
    // that walks the suffixes has to leave r_r_ out for _l and _t.
    QComboBox *on_off_a = nullptr;
    QComboBox *on_off_m = nullptr;
    QComboBox *on_off_l = nullptr;
    QComboBox *on_off_t = nullptr;
    QComboBox *s_r_a = nullptr;
    QComboBox *s_r_m = nullptr;
    QComboBox *s_r_l = nullptr;
    QComboBox *s_r_t = nullptr;
    QComboBox *r_r_a = nullptr;
    QComboBox *r_r_m = nullptr;
    QLineEdit *w_s_a = nullptr;
    QLineEdit *w_s_m = nullptr;
    QLineEdit *w_s_l = nullptr;
    QLineEdit *w_s_t = nullptr;
    QLineEdit *p_a_a = nullptr;
    QLineEdit *p_a_m = nullptr;
    QLineEdit *p_a_l = nullptr;
    QLineEdit *p_a_t = nullptr;
    QLineEdit *d_a_a = nullptr;
    QLineEdit *d_a_m = nullptr;
    QLineEdit *d_a_l = nullptr;
    QLineEdit *d_a_t = nullptr;
    QPushButton *update_config = nullptr;

    QGroupBox *groupBox_4 = nullptr;
    QLabel *label_24 = nullptr;
    QLabel *label_25 = nullptr;
    QLabel *label_26 = nullptr;
    QLineEdit *firmware_date = nullptr;
    QLineEdit *firmware_version = nullptr;
    QLineEdit *firmware_description = nullptr;

    QTabWidget *tabWidget = nullptr;
    QWidget *tab = nullptr;
    QGroupBox *groupBox_6 = nullptr;
    QPushButton *read_acc_data_button = nullptr;
    QPushButton *erase_acc_data_button = nullptr;
    QPushButton *read_mag_data_button = nullptr;
    QPushButton *erase_mag_data_button = nullptr;
    QPushButton *read_temperature_data_button = nullptr;
    QPushButton *erase_light_data_button = nullptr;
    QPushButton *erase_temperature_data_button = nullptr;
    // The capital L differs from erase_light_data_button, which matters when the two are used as a
    // pair.
    QPushButton *read_Light_data_button = nullptr;
    QPushButton *erase_all_data_button = nullptr;
    QFrame *line = nullptr;
    QFrame *line_2 = nullptr;
    QFrame *line_3 = nullptr;
    QLabel *label_34 = nullptr;
    QLabel *label_35 = nullptr;
    QLabel *label_37 = nullptr;
    QLabel *label_38 = nullptr;
    // A QSpinBox accepts 0 to 99 until it is given another range, and setValue clamps to that
    // range: 500 set before the range is widened is kept as 99.
    QSpinBox *spinBox = nullptr;
    QSpinBox *spinBox_2 = nullptr;
    QSpinBox *spinBox_4 = nullptr;
    QSpinBox *spinBox_5 = nullptr;
    QPlainTextEdit *log_terminal = nullptr;

    QGroupBox *groupBox_8 = nullptr;
    QLabel *label_27 = nullptr;
    QLabel *label_28 = nullptr;
    QLabel *label_29 = nullptr;
    // These have the same suffixes and types as the firmware_ fields, so mixing up the two groups
    // still compiles.
    QLineEdit *bootloader_date = nullptr;
    QLineEdit *bootloader_version = nullptr;
    QLineEdit *bootloader_description = nullptr;

    QPushButton *ss_logger = nullptr;
    QCheckBox *gen_files = nullptr;

    QMenuBar *menubar = nullptr;
    QStatusBar *statusbar = nullptr;

    void setupUi(QMainWindow *MainWindow);
    void retranslateUi(QMainWindow *MainWindow);

    // Absolute path of a data file shipped with the program.
    static QString resource_path(const QString &relative_path);
};

// The installed data folder when the program runs from the install prefix `data_dir` belongs to
// and the file is there; otherwise empty. Separate so the prefix rules can be tried without
// installing anything.
QString installed_data_folder(const QString &application_dir, const QString &data_dir,
                              const QString &relative_path);

// The log terminal's start-up picture as compiled into the program.
QByteArray startup_picture();
