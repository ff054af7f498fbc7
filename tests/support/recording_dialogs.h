#pragma once

#include "app/dialogs.h"

#include <QList>
#include <QQueue>
#include <QString>
#include <QStringList>

#include <functional>

// One message box the window asked for.
struct DialogRecord {
    QString kind; // "critical", "information" or "question"
    QString title;
    QString text;

    bool operator==(const DialogRecord &other) const {
        return kind == other.kind && title == other.title && text == other.text;
    }
};

// Stands in for the real boxes: records every box, answers questions from a queue (No once the
// queue is empty), records the files the window asks the desktop to open, and never shows
// anything, so no test can hang on a modal box.
class RecordingDialogs : public Dialogs {
public:
    void critical(QWidget *parent, const QString &title, const QString &text) override;
    void information(QWidget *parent, const QString &title, const QString &text) override;
    bool question(QWidget *parent, const QString &title, const QString &text) override;
    void open_file(const QString &path) override;

    // Answers for the next questions, in order.
    void answer_next(bool yes) { m_answers.enqueue(yes); }

    QList<DialogRecord> boxes() const { return m_boxes; }
    // The boxes as "title | text", for compact comparisons.
    QStringList lines() const;
    QStringList opened_files() const { return m_opened; }
    void clear();

    // Runs while the box is "open", before the handler goes on: a test can look at the window or
    // the wire at exactly that moment.
    std::function<void(const DialogRecord &)> on_box;

private:
    void record(const QString &kind, const QString &title, const QString &text);

    QList<DialogRecord> m_boxes;
    QQueue<bool> m_answers;
    QStringList m_opened;
};

// Lets QCOMPARE print a record when a comparison fails.
char *toString(const DialogRecord &record);
