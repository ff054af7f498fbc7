// The status bar's clock line: the offset's words, red only when the logger is far off, and
// emptied again when nothing is known about the clock.
#include "app/status_bar.h"
#include "history/clock_drift.h"

#include <QApplication>
#include <QLabel>
#include <QStatusBar>
#include <QTest>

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
    void drift_goes_with_the_offset_it_was_found_for();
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

void tst_status_bar::drift_goes_with_the_offset_it_was_found_for() {
    QStatusBar bar;
    StatusBarItems items(&bar);
    auto *drift = bar.findChild<QLabel *>(QStringLiteral("clock_drift"));
    QVERIFY(drift != nullptr);
    QCOMPARE(drift->text(), QString());

    // 2.592 s in 30 days: +1.0 ppm, set on 14.10.2026.
    const std::optional<ClockDrift> known =
        clock_drift(1791936000, 1791936000000 + 2592000000, 2592);
    QVERIFY(known && known->ppm);
    items.show_clock_offset(3);
    items.show_clock_drift(*known);
    QCOMPARE(drift->text(), QStringLiteral("drift +1.0 ppm since 14.10.2026"));
    QVERIFY(drift->isVisibleTo(&bar));

    // A new read's offset comes before its drift: the old figure must not stand beside it.
    items.show_clock_offset(4);
    QCOMPARE(drift->text(), QString());
    items.show_clock_drift(*known);
    items.clear_clock_offset();
    QCOMPARE(drift->text(), QString());
}

QTEST_MAIN(tst_status_bar)
#include "tst_status_bar.moc"
