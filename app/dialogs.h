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
    // The same with No as the default button, for a question whose Yes may lose data: Enter,
    // pressed out of habit, answers No.
    virtual bool cautious_question(QWidget *parent, const QString &title, const QString &text);
    // Two named buttons; true only for `act`. `keep` is the default and answers Escape too.
    virtual bool choose(QWidget *parent, const QString &title, const QString &text,
                        const QString &act, const QString &keep);
    virtual void open_file(const QString &path);
};
