#pragma once

#include "app/dialogs.h"

#include <QList>
#include <QQueue>
#include <QString>
#include <QStringList>

#include <functional>

// One message box the window asked for.
struct DialogRecord {
    QString kind; // "critical", "information", "question" or "choice"
    QString title;
    QString text;
    // Only where the box has more to it than its kind says: a question with No as its default
    // ("No"), a choice's buttons and its default.
    QStringList buttons = {};
    QString default_button = {};

    bool operator==(const DialogRecord &other) const {
        return kind == other.kind && title == other.title && text == other.text &&
               buttons == other.buttons && default_button == other.default_button;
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
    bool cautious_question(QWidget *parent, const QString &title, const QString &text) override;
    // Answered from the same queue: true picks `act`.
    bool choose(QWidget *parent, const QString &title, const QString &text, const QString &act,
                const QString &keep) override;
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
    void record(const DialogRecord &box);
    bool next_answer() { return m_answers.isEmpty() ? false : m_answers.dequeue(); }

    QList<DialogRecord> m_boxes;
    QQueue<bool> m_answers;
    QStringList m_opened;
};

// Lets QCOMPARE print a record when a comparison fails.
char *toString(const DialogRecord &record);
