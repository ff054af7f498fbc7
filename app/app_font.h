#pragma once

#include <QFont>
#include <QList>

// A family and pixel size in which every text of the fixed layout fits at its widest value.
struct LayoutFont {
    const char *family;
    int pixel_size;
};

// In order of preference; the first one installed is used. Pixel sizes, because the layout is in
// pixels: a point size would grow the texts on a denser screen but not the widgets around them.
const QList<LayoutFont> &layout_fonts();

// The font the window uses on this platform. Windows keeps its system font, the one the layout was
// drawn for; elsewhere the first installed layout font, or the toolkit's own when none is.
QFont application_font();

// Makes application_font() the application's font; call before the window is built.
void use_application_font();
