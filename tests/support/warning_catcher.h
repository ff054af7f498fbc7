#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

// Collects Qt's warnings while it lives, such as the one about a thread destroyed while running.
class WarningCatcher {
public:
    WarningCatcher() {
        caught().clear();
        m_previous = qInstallMessageHandler(&WarningCatcher::handle);
    }
    ~WarningCatcher() { qInstallMessageHandler(m_previous); }
    WarningCatcher(const WarningCatcher &) = delete;
    WarningCatcher &operator=(const WarningCatcher &) = delete;

    QStringList warnings() const {
        QStringList found = caught();
        // The offscreen platform's note about size hints is no fault of the tool's.
        found.removeAll(QStringLiteral("This plugin does not support propagateSizeHints()"));
        return found;
    }

private:
    static QStringList &caught() {
        static QStringList messages;
        return messages;
    }
    static void handle(QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type != QtDebugMsg && type != QtInfoMsg) {
            caught().append(text);
        }
    }

    QtMessageHandler m_previous = nullptr;
};
