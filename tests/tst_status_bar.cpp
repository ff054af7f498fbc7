// The status bar's clock line: the offset's words, red only when the logger is far off, and
// emptied again when nothing is known about the clock.
#include "app/status_bar.h"

#include <QApplication>
#include <QLabel>
#include <QStatusBar>
#include <QtTest>

namespace {

bool shown_in_red(const QLabel *label) {
    return label->palette().color(QPalette::WindowText) == QColor(Qt::red);
}

} // namespace

class tst_status_bar : public QObject {
    Q_OBJECT

private slots:
    void clock_offset_data();
    void clock_offset();
    void cleared_clock_loses_text_and_colour();
};

void tst_status_bar::clock_offset_data() {
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("red");

    QTest::newRow("in step") << Q_INT64_C(1) << "Logger clock: in step with this computer" << false;
    QTest::newRow("12 s behind") << Q_INT64_C(-12) << "Logger clock: 12 s behind this computer"
                                 << false;
    QTest::newRow("60 s ahead") << Q_INT64_C(60) << "Logger clock: 60 s ahead of this computer"
                                << false;
    QTest::newRow("61 s behind, red")
        << Q_INT64_C(-61) << "Logger clock: 61 s behind this computer" << true;
    QTest::newRow("3 days ahead, red")
        << Q_INT64_C(3 * 86400) << "Logger clock: 3 d ahead of this computer" << true;
}

void tst_status_bar::clock_offset() {
    QFETCH(qint64, offset);
    QFETCH(QString, text);
    QFETCH(bool, red);

    QStatusBar bar;
    StatusBarItems items(&bar);
    auto *label = bar.findChild<QLabel *>(QStringLiteral("clock_offset"));
    QVERIFY(label != nullptr);
    QCOMPARE(label->text(), QString());

    // A far-off reading first, so a near one has to take the red away again.
    items.show_clock_offset(-3600);
    items.show_clock_offset(offset);
    QCOMPARE(label->text(), text);
    QCOMPARE(shown_in_red(label), red);
    // A passing message does not hide the clock.
    bar.showMessage(QStringLiteral("busy"));
    QVERIFY(label->isVisibleTo(&bar));
}

void tst_status_bar::cleared_clock_loses_text_and_colour() {
    QStatusBar bar;
    StatusBarItems items(&bar);
    auto *label = bar.findChild<QLabel *>(QStringLiteral("clock_offset"));
    items.show_clock_offset(-600);
    items.clear_clock_offset();
    QCOMPARE(label->text(), QString());
    QVERIFY(!shown_in_red(label));
}

QTEST_MAIN(tst_status_bar)
#include "tst_status_bar.moc"
