/*
 * Turns each box the window asks for into a DialogRecord and returns without waiting for a user.
 * The box methods go through record(), which stores the box and then runs on_box; those that need
 * a reply take it from the queue afterwards. Opened files are only listed.
 */
#include "support/recording_dialogs.h"

#include <QTest>

void RecordingDialogs::critical(QWidget *, const QString &title, const QString &text) {
    record({QStringLiteral("critical"), title, text, {}, {}});
}

void RecordingDialogs::information(QWidget *, const QString &title, const QString &text) {
    record({QStringLiteral("information"), title, text, {}, {}});
}

bool RecordingDialogs::question(QWidget *, const QString &title, const QString &text) {
    record({QStringLiteral("question"), title, text, {}, {}});
    // Taken after record(), so an on_box callback can still queue the answer to this very box.
    return next_answer();
}

bool RecordingDialogs::cautious_question(QWidget *, const QString &title, const QString &text) {
    record({QStringLiteral("question"), title, text, {}, QStringLiteral("No")});
    return next_answer();
}

bool RecordingDialogs::choose(QWidget *, const QString &title, const QString &text,
                              const QString &act, const QString &keep) {
    record({QStringLiteral("choice"), title, text, {act, keep}, keep});
    return next_answer();
}

void RecordingDialogs::open_file(const QString &path) {
    m_opened.append(path);
}

// on_box stays set and keeps running for later boxes.
void RecordingDialogs::clear() {
    m_boxes.clear();
    m_answers.clear();
    m_opened.clear();
}

void RecordingDialogs::record(const DialogRecord &box) {
    // Stored before the callback, which therefore finds this box in boxes().
    m_boxes.append(box);
    if (on_box) {
        on_box(box);
    }
}

char *toString(const DialogRecord &record) {
    QString text =
        QStringLiteral("{%1, \"%2\", \"%3\"").arg(record.kind, record.title, record.text);
    // A cautious question has a default but no buttons, so it ends in ", [], default No}".
    if (!record.buttons.isEmpty() || !record.default_button.isEmpty()) {
        text += QStringLiteral(", [%1], default %2")
                    .arg(record.buttons.join(QStringLiteral(", ")), record.default_button);
    }
    text += QLatin1Char('}');
    return QTest::toString(text);
}

QStringList RecordingDialogs::lines() const {
    QStringList out;
    for (const DialogRecord &box : m_boxes) {
        out << box.title + QLatin1String(" | ") + box.text;
    }
    return out;
}
