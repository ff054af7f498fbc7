#pragma once

#include <QString>
#include <QUrl>

class QWidget;

// The window's only ways of talking to the user outside the window itself: modal boxes and the
// desktop's "open this file". Tests replace it to answer and record instead of blocking.
class Dialogs {
public:
    virtual ~Dialogs() = default;
    virtual void critical(QWidget *parent, const QString &title, const QString &text);
    virtual void information(QWidget *parent, const QString &title, const QString &text);
    // True only for Yes.
    virtual bool question(QWidget *parent, const QString &title, const QString &text);
    virtual void open_file(const QString &path);
};
