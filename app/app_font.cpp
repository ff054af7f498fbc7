#include "app/app_font.h"

#include <QApplication>
#include <QFontDatabase>

const QList<LayoutFont> &layout_fonts() {
    // The layout was drawn for an 8-point system font at 96 dpi, 11 pixels, and its narrowest
    // fields leave no slack at the widest values; a narrow face at that size keeps the look and
    // gains the room. The others follow only for a desktop without it.
    static const QList<LayoutFont> fonts = {
        {"Liberation Sans Narrow", 11},
        {"Liberation Sans", 10},
        {"DejaVu Sans", 9},
    };
    return fonts;
}

QFont application_font() {
#ifdef Q_OS_WIN
    return QApplication::font();
#else
    const QStringList installed = QFontDatabase().families();
    for (const LayoutFont &candidate : layout_fonts()) {
        const QString family = QString::fromLatin1(candidate.family);
        if (installed.contains(family, Qt::CaseInsensitive)) {
            QFont font(family);
            font.setPixelSize(candidate.pixel_size);
            font.setStyleHint(QFont::SansSerif);
            return font;
        }
    }
    return QApplication::font();
#endif
}

void use_application_font() {
    QApplication::setFont(application_font());
}
