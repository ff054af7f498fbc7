/*
 * Paints whichever of several wordings fits the present width, choosing afresh at each paint, so a
 * resize needs no extra handling.
 */
#include "app/fitting_label.h"

#include <QPainter>
#include <QStyle>

FittingLabel::FittingLabel(QWidget *parent) : QLabel(parent) {}

void FittingLabel::set_wordings(const QStringList &longest_first) {
    m_wordings = longest_first;
    const QString whole = m_wordings.value(0);
    setText(whole);
    setToolTip(whole);
    // setText() may skip the repaint when the first wording is unchanged, although the shorter
    // ones can differ.
    update();
}

QString FittingLabel::shown_text() const {
    // Without wordings, last() below would have no element to return.
    if (m_wordings.isEmpty()) {
        return text();
    }
    const int room = contentsRect().width();
    const QFontMetrics metrics = fontMetrics();
    for (const QString &wording : m_wordings) {
        if (metrics.horizontalAdvance(wording) <= room) {
            return wording;
        }
    }
    return metrics.elidedText(m_wordings.last(), Qt::ElideRight, room);
}

// Draws the text itself, because QLabel's own painting would use the whole first wording.
void FittingLabel::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), Qt::AlignLeft | Qt::AlignVCenter, palette(),
                          isEnabled(), shown_text(), foregroundRole());
}
