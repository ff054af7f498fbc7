#pragma once

#include <QString>
#include <QStringList>

#include <vector>

// The width the tool's tables and help keep to: COLUMNS when it says, else a terminal's 80.
// Tables go to standard output, which is often a file or a pipe: the terminal's own size is not
// asked.
int text_width();

// The text in lines of at most `width`, broken after commas or semicolons where it can, else at
// blanks, else inside a word.
QStringList wrapped_lines(const QString &text, int width);

// How a table fits its width: one column of names first gives up its start, down to
// `least_kept` ("…/hub/ttyUSB11" keeps the end that tells ports apart), then one column (the
// longest story) wraps inside its own column, down to `least_wrap`.
struct TableLayout {
    int wraps = -1;
    int least_wrap = 16;
    int keeps_end = -1;
    int least_kept = 20;
    int width = text_width();
};

// The rows in columns two blanks apart, the first row being the header. A row with fewer cells
// than the header lets its last cell run on into the columns it leaves empty ("no logger").
QString text_table(std::vector<QStringList> rows, const TableLayout &layout);

// `text` with its start given up for "…" so that it is at most `width` long.
QString kept_end(const QString &text, int width);
