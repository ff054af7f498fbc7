#include "app/status_bar.h"

#include "download/intact_files.h"
#include "history/clock_drift.h"
#include "logger/clock_offset.h"

#include <QLabel>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>

#include <memory>

namespace {

QPushButton *bar_button(QStatusBar *bar, const QString &text, const char *name) {
    auto *button = new QPushButton(text, bar);
    button->setObjectName(QString::fromLatin1(name));
    // No taller than a line of text: a full-height button would grow the bar and take its pixels
    // from the fixed layout above it.
    QLabel probe(text);
    probe.setFont(bar->font());
    button->setMaximumHeight(probe.sizeHint().height());
    // Nor wider than the bar can spare: while a download's line is shown the button gives way,
    // where it would otherwise widen the fixed window.
    button->setMinimumWidth(1);
    bar->addPermanentWidget(button);
    return button;
}

} // namespace

StatusBarItems::StatusBarItems(QStatusBar *bar) {
    m_clock_offset = new QLabel(bar);
    m_clock_offset->setObjectName(QStringLiteral("clock_offset"));
    // Permanent, so a passing message never hides it.
    bar->addPermanentWidget(m_clock_offset);
    m_clock_drift = new QLabel(bar);
    m_clock_drift->setObjectName(QStringLiteral("clock_drift"));
    bar->addPermanentWidget(m_clock_drift);
    m_station = bar_button(bar, QStringLiteral("Station\u2026"), "station_button");
    m_fleet = bar_button(bar, QStringLiteral("Fleet\u2026"), "fleet_button");
}

void StatusBarItems::show_clock_offset(qint64 offset_seconds) {
    clear_clock_drift();
    m_clock_offset->setText(clock_offset_text(offset_seconds));
    QPalette palette = m_clock_offset->parentWidget()->palette();
    if (clock_far_off(offset_seconds)) {
        palette.setColor(QPalette::WindowText, Qt::red);
    }
    m_clock_offset->setPalette(palette);
}

void StatusBarItems::clear_clock_offset() {
    clear_clock_drift();
    m_clock_offset->clear();
    m_clock_offset->setPalette(m_clock_offset->parentWidget()->palette());
}

void StatusBarItems::show_clock_drift(const ClockDrift &drift) {
    m_clock_drift->setText(drift_text(drift));
}

void StatusBarItems::clear_clock_drift() {
    m_clock_drift->clear();
}

void show_checking_on(QStatusBar *bar, IntactFiles &intact) {
    // Lives on this thread as long as the memo's callback; the worker that may drop the last hold
    // only posts its deletion.
    const std::shared_ptr<QObject> relay(new QObject,
                                         [](QObject *object) { object->deleteLater(); });
    QPointer<QStatusBar> shown(bar);
    intact.set_progress([relay, shown](const IntactFiles::Progress &now) {
        QMetaObject::invokeMethod(
            relay.get(),
            [shown, now] {
                if (shown) {
                    shown->showMessage(checking_words(QString::number(now.logger_id), now));
                }
            },
            Qt::QueuedConnection);
    });
}
