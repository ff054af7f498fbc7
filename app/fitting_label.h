#pragma once

#include <QLabel>
#include <QStringList>

// A line of the status bar that has to share it: it shows the longest of its wordings that fits
// the room it is given, the shortest one elided when none does. text() and the tooltip are always
// the whole first wording.
class FittingLabel final : public QLabel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FittingLabel)

public:
    explicit FittingLabel(QWidget *parent = nullptr);

    // Longest first; the first is the whole text.
    void set_wordings(const QStringList &longest_first);
    // What the label shows at its present width.
    QString shown_text() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QStringList m_wordings;
};
