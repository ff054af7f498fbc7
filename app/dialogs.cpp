#include "app/dialogs.h"

#include <QDesktopServices>
#include <QMessageBox>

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

void Dialogs::open_file(const QString &path) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}
