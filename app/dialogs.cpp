/*
 * Puts messages and questions on screen as modal Qt boxes and hands files to the desktop; each
 * question comes down to a bool that is true only for the agreeing button.
 */
#include "app/dialogs.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>

void Dialogs::critical(QWidget *parent, const QString &title, const QString &text) {
    QMessageBox::critical(parent, title, text);
}

void Dialogs::information(QWidget *parent, const QString &title, const QString &text) {
    QMessageBox::information(parent, title, text);
}

bool Dialogs::question(QWidget *parent, const QString &title, const QString &text) {
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

bool Dialogs::cautious_question(QWidget *parent, const QString &title, const QString &text) {
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

bool Dialogs::choose(QWidget *parent, const QString &title, const QString &text, const QString &act,
                     const QString &keep) {
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
    QPushButton *act_button = box.addButton(act, QMessageBox::AcceptRole);
    QPushButton *keep_button = box.addButton(keep, QMessageBox::RejectRole);
    box.setDefaultButton(keep_button);
    box.setEscapeButton(keep_button);
    box.exec();
    // With buttons added by hand, the result of exec() does not identify one portably, so the
    // clicked button itself is compared.
    return box.clickedButton() == act_button;
}

void Dialogs::open_file(const QString &path) {
    // fromLocalFile() takes the path literally, so a # or % in a file name stays part of the name
    // instead of being read as URL syntax.
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}
