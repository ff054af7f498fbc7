#pragma once

#include <QCoreApplication>
#include <QString>

// Every text the window shows, message boxes included, goes through the translation lookup under
// the window's own context, as the layout's texts do; GUI_C's tr() would use its class name.
// The title of the window's failure boxes.
constexpr const char *kWrongTitle = "Something went Wrong :(";
// The text of a command's failure box.
constexpr const char *kFailed = "Something went Wrong";

inline QString window_text(const char *text) {
    return QCoreApplication::translate("MainWindow", text);
}
