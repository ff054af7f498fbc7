#include "support/recording_dialogs.h"

#include <QTest>

void RecordingDialogs::critical(QWidget *, const QString &title, const QString &text) {
    record(QStringLiteral("critical"), title, text);
}

void RecordingDialogs::information(QWidget *, const QString &title, const QString &text) {
    record(QStringLiteral("information"), title, text);
}

bool RecordingDialogs::question(QWidget *, const QString &title, const QString &text) {
    record(QStringLiteral("question"), title, text);
    return m_answers.isEmpty() ? false : m_answers.dequeue();
}

void RecordingDialogs::open_file(const QString &path) {
    m_opened.append(path);
}

void RecordingDialogs::clear() {
    m_boxes.clear();
    m_answers.clear();
    m_opened.clear();
}

void RecordingDialogs::record(const QString &kind, const QString &title, const QString &text) {
    const DialogRecord box{kind, title, text};
    m_boxes.append(box);
    if (on_box) {
        on_box(box);
    }
}

char *toString(const DialogRecord &record) {
    const QString text =
        QStringLiteral("{%1, \"%2\", \"%3\"}").arg(record.kind, record.title, record.text);
    return QTest::toString(text);
}

QStringList RecordingDialogs::lines() const {
    QStringList out;
    for (const DialogRecord &box : m_boxes) {
        out << box.title + QLatin1String(" | ") + box.text;
    }
    return out;
}
