// Every text of the fixed layout must show whole: the geometry is fixed in pixels, so a font a
// little too wide cuts "100.00%" to "00.00%" without any other sign. The test walks every widget
// of the window, gives each value field the widest texts the tool can put there, and measures each
// text against the room the style leaves inside its widget (frame, margins, indicator, arrow).
#include "app/app_font.h"
#include "support/gui_fixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOption>
#include <QTest>

namespace {

// The widest texts the tool writes into each value field. A field missing here fails the test, so
// a new field cannot slip through unmeasured.
const QHash<QString, QStringList> &widest_values() {
    const QString degrees = QString::fromUtf8("°C");
    static const QHash<QString, QStringList> values = {
        {QStringLiteral("device_vl_id"), {QStringLiteral("4294967295")}},
        {QStringLiteral("device_vl_production_number"), {QStringLiteral("4294967295")}},
        {QStringLiteral("device_vl_type"),
         {QStringLiteral("Talmur Motion V2.3"), QStringLiteral("undefined")}},
        {QStringLiteral("time_vl_time"), {QStringLiteral("28.08.2088 08:08:08")}},
        {QStringLiteral("logger_state_active_standby"),
         {QStringLiteral("[1] Active"), QStringLiteral("[0] Standby"),
          QStringLiteral("undefined")}},
        {QStringLiteral("logger_state_temperature"),
         {QStringLiteral("-46.80") + degrees, QStringLiteral("128.92") + degrees}},
        {QStringLiteral("logger_state_main_voltage"), {QStringLiteral("5.08 V")}},
        {QStringLiteral("firmware_version"), {QStringLiteral("255.255.255")}},
        {QStringLiteral("firmware_date"), {QStringLiteral("28.08.2088")}},
        {QStringLiteral("firmware_description"), {QStringLiteral("MOTIONFW")}},
        {QStringLiteral("bootloader_version"), {QStringLiteral("255.255.255")}},
        {QStringLiteral("bootloader_date"), {QStringLiteral("28.08.2088")}},
        {QStringLiteral("bootloader_description"), {QStringLiteral("BOOTLDR1")}},
        // Written sectors: a full region.
        {QStringLiteral("w_s_a"), {QStringLiteral("7028736")}},
        {QStringLiteral("w_s_m"), {QStringLiteral("7028736")}},
        {QStringLiteral("w_s_l"), {QStringLiteral("471040")}},
        {QStringLiteral("w_s_t"), {QStringLiteral("470528")}},
        {QStringLiteral("p_a_a"), {QStringLiteral("100.00%")}},
        {QStringLiteral("p_a_m"), {QStringLiteral("100.00%")}},
        {QStringLiteral("p_a_l"), {QStringLiteral("100.00%")}},
        {QStringLiteral("p_a_t"), {QStringLiteral("100.00%")}},
        {QStringLiteral("d_a_a"), {QStringLiteral("1357.98")}},
        {QStringLiteral("d_a_m"), {QStringLiteral("1357.98")}},
        {QStringLiteral("d_a_l"), {QStringLiteral("1357.98")}},
        {QStringLiteral("d_a_t"), {QStringLiteral("1357.98")}},
        // Start blocks: the written-block count of a full region.
        {QStringLiteral("spinBox"), {QStringLiteral("219648")}},
        {QStringLiteral("spinBox_2"), {QStringLiteral("219648")}},
        {QStringLiteral("spinBox_4"), {QStringLiteral("235520")}},
        {QStringLiteral("spinBox_5"), {QStringLiteral("235264")}},
        {QStringLiteral("Port"), {QStringLiteral("ttyUSB10"), QStringLiteral("ttyACM10")}},
    };
    return values;
}

// Texts a button takes besides the one it starts with.
const QHash<QString, QStringList> &other_button_texts() {
    static const QHash<QString, QStringList> texts = {
        {QStringLiteral("Connect_Disconnect"), {QStringLiteral("Disconnect")}},
        {QStringLiteral("ss_logger"),
         {QStringLiteral("Activate Motion"), QStringLiteral("Deactivate Motion")}},
        {QStringLiteral("button_set_time_gen_info"), {QStringLiteral("Set Time")}},
    };
    return texts;
}

// A field that shows only hyphens has no value yet: the dashes are a rule across it, cut off on
// the system the layout was drawn for as well.
bool is_dash_rule(const QString &text) {
    return !text.isEmpty() && text.count(QLatin1Char('-')) == text.size();
}

struct Measure {
    int needed;
    int room;
};

int advance(const QWidget *widget, const QString &text) {
    return widget->fontMetrics().horizontalAdvance(text);
}

// Where a later sibling, drawn on top, starts covering the widget; its own right edge otherwise.
int visible_right(const QWidget *widget) {
    int right = widget->geometry().right() + 1;
    const QObject *parent = widget->parent();
    if (parent == nullptr) {
        return right;
    }
    const QObjectList &siblings = parent->children();
    for (int i = siblings.indexOf(const_cast<QWidget *>(widget)) + 1; i < siblings.size(); ++i) {
        const auto *sibling = qobject_cast<const QWidget *>(siblings.at(i));
        if (sibling != nullptr && sibling->isVisibleTo(widget->parentWidget()) &&
            sibling->geometry().intersects(widget->geometry()) && sibling->x() > widget->x()) {
            right = qMin(right, sibling->x());
        }
    }
    return right;
}

Measure label_measure(const QLabel *label, const QString &text) {
    const int indent = label->indent() >= 0 ? label->indent()
                       : label->frameWidth() > 0
                           ? label->fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2
                           : 0;
    const QRect contents = label->contentsRect();
    const int room = qMin(contents.width(), visible_right(label) - label->x() - contents.x()) -
                     2 * label->margin() - indent;
    return {advance(label, text), room};
}

Measure line_edit_measure(const QLineEdit *edit, const QString &text) {
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.rect = edit->contentsRect();
    option.lineWidth = edit->hasFrame()
                           ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit)
                           : 0;
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    if (edit->isReadOnly()) {
        option.state |= QStyle::State_ReadOnly;
    }
    const QRect contents =
        edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
    const QMargins margins = edit->textMargins();
    // A line edit keeps 2 pixels clear on each side of its text and counts one for the cursor.
    const int room = contents.width() - margins.left() - margins.right() - 2 * 2;
    return {advance(edit, text) + 1, room};
}

Measure button_measure(const QPushButton *button, const QString &text) {
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = text;
    if (button->autoDefault()) {
        option.features |= QStyleOptionButton::AutoDefaultButton;
    }
    if (button->isDefault()) {
        option.features |= QStyleOptionButton::DefaultButton;
    }
    const QRect contents =
        button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    return {advance(button, text), contents.width()};
}

Measure check_box_measure(const QCheckBox *box, const QString &text) {
    QStyleOptionButton option;
    option.initFrom(box);
    option.text = text;
    const QRect contents = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
    return {advance(box, text), contents.width()};
}

Measure combo_measure(const QComboBox *combo, const QString &text) {
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = combo->isEditable();
    option.frame = combo->hasFrame();
    option.subControls = QStyle::SC_All;
    option.currentText = text;
    const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                       QStyle::SC_ComboBoxEditField, combo);
    // The label is drawn one pixel in from each side of the field.
    return {advance(combo, text), field.width() - 2};
}

Measure group_box_measure(const QGroupBox *group) {
    QStyleOptionGroupBox option;
    option.initFrom(group);
    option.text = group->title();
    option.lineWidth = 1;
    option.midLineWidth = 0;
    option.textAlignment = group->alignment();
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    const QRect label = group->style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                       QStyle::SC_GroupBoxLabel, group);
    // The style sizes the label to its text; it fits when the box holds all of it.
    return {label.right() + 1, group->width()};
}

struct Misfit {
    QString widget;
    QString text;
    Measure measure;
};

class FitChecker {
public:
    void check(const QWidget *widget, const QString &text, const Measure &measure) {
        m_measured.insert(widget->objectName());
        if (measure.needed > measure.room) {
            m_misfits.append({widget->objectName(), text, measure});
        }
    }
    void unknown(const QWidget *widget) { m_unknown.append(widget->objectName()); }

    void walk(const QWidget *window) {
        const QList<QWidget *> widgets = window->findChildren<QWidget *>();
        for (const QWidget *widget : widgets) {
            // The parts of a spin box or combo box are measured as that box.
            const QWidget *parent = widget->parentWidget();
            if (qobject_cast<const QAbstractSpinBox *>(parent) ||
                qobject_cast<const QComboBox *>(parent) || !widget->isVisibleTo(window)) {
                continue;
            }
            visit(widget);
        }
    }

    QSet<QString> measured() const { return m_measured; }
    QStringList unknown_fields() const { return m_unknown; }
    // One line per text that does not fit, and the names of the widgets that hold them.
    QStringList report() const {
        QStringList lines;
        for (const Misfit &misfit : m_misfits) {
            lines << QStringLiteral("%1: \"%2\" needs %3 px, has %4 px")
                         .arg(misfit.widget, misfit.text)
                         .arg(misfit.measure.needed)
                         .arg(misfit.measure.room);
        }
        return lines;
    }
    QStringList misfit_widgets() const {
        QStringList names;
        for (const Misfit &misfit : m_misfits) {
            if (!names.contains(misfit.widget)) {
                names << misfit.widget;
            }
        }
        return names;
    }
    bool all_fit() const { return m_misfits.isEmpty(); }

private:
    void visit(const QWidget *widget) {
        const QString name = widget->objectName();
        if (const auto *label = qobject_cast<const QLabel *>(widget)) {
            check(label, label->text(), label_measure(label, label->text()));
        } else if (const auto *button = qobject_cast<const QPushButton *>(widget)) {
            for (const QString &text : QStringList{button->text()} + other_button_texts()[name]) {
                check(button, text, button_measure(button, text));
            }
        } else if (const auto *box = qobject_cast<const QCheckBox *>(widget)) {
            check(box, box->text(), check_box_measure(box, box->text()));
        } else if (const auto *group = qobject_cast<const QGroupBox *>(widget)) {
            check(group, group->title(), group_box_measure(group));
        } else if (const auto *combo = qobject_cast<const QComboBox *>(widget)) {
            QStringList texts = widest_values().value(name);
            for (int i = 0; i < combo->count(); ++i) {
                texts << combo->itemText(i);
            }
            if (texts.isEmpty()) {
                unknown(combo);
            }
            for (const QString &text : texts) {
                check(combo, text, combo_measure(combo, text));
            }
        } else if (const auto *spin = qobject_cast<const QSpinBox *>(widget)) {
            const QLineEdit *edit = spin->findChild<QLineEdit *>();
            if (!widest_values().contains(name) || edit == nullptr) {
                unknown(spin);
                return;
            }
            for (const QString &text : widest_values()[name]) {
                check(spin, text, line_edit_measure(edit, text));
            }
        } else if (const auto *edit = qobject_cast<const QLineEdit *>(widget)) {
            if (!widest_values().contains(name)) {
                unknown(edit);
                return;
            }
            QStringList texts = widest_values()[name];
            if (!is_dash_rule(edit->text()) && !edit->text().isEmpty()) {
                texts << edit->text();
            }
            for (const QString &text : texts) {
                check(edit, text, line_edit_measure(edit, text));
            }
        }
    }

    QList<Misfit> m_misfits;
    QStringList m_unknown;
    QSet<QString> m_measured;
};

} // namespace

class tst_legible : public QObject {
    Q_OBJECT

private slots:
    void cleanup();
    void every_text_fits_data();
    void every_text_fits();

private:
    QFont m_saved_font = QApplication::font();
};

void tst_legible::cleanup() {
    QApplication::setFont(m_saved_font);
}

void tst_legible::every_text_fits_data() {
    QTest::addColumn<QString>("family");
    QTest::addColumn<int>("pixel_size");
    // What the program itself starts with here, then every font it may fall back to elsewhere.
    const QFont chosen = application_font();
    QTest::newRow("the application font") << chosen.family() << chosen.pixelSize();
    for (const LayoutFont &font : layout_fonts()) {
        QTest::addRow("%s %d px", font.family, font.pixel_size)
            << QString::fromLatin1(font.family) << font.pixel_size;
    }
}

void tst_legible::every_text_fits() {
    QFETCH(QString, family);
    QFETCH(int, pixel_size);
    if (!QFontDatabase().families().contains(family, Qt::CaseInsensitive)) {
        QSKIP("font not installed here");
    }
    QFont font(family);
    font.setPixelSize(pixel_size);
    QApplication::setFont(font);

    GuiFixture::Options options;
    options.start_simulator = false;
    GuiFixture fx(options);
    QVERIFY2(fx.ok(), qPrintable(fx.error()));
    QCOMPARE(fx.widget<QLabel>(QStringLiteral("label_6"))->fontInfo().family(), family);

    FitChecker checker;
    checker.walk(&fx.window());
    QVERIFY2(checker.unknown_fields().isEmpty(),
             qPrintable(QStringLiteral("no widest value for: ") +
                        checker.unknown_fields().join(QStringLiteral(", "))));
    for (const QString &line : checker.report()) {
        qWarning().noquote() << line;
    }
    QVERIFY2(checker.all_fit(), qPrintable(QStringLiteral("cut off in: ") +
                                           checker.misfit_widgets().join(QStringLiteral(", "))));
    // Every field of the table was found and measured: a renamed widget cannot hide.
    for (auto it = widest_values().cbegin(); it != widest_values().cend(); ++it) {
        QVERIFY2(checker.measured().contains(it.key()), qPrintable(it.key()));
    }
}

QTEST_MAIN(tst_legible)
#include "tst_legible.moc"
