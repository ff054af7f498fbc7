#include "cli/text_table.h"

#include <algorithm>

namespace {

constexpr int kDefaultWidth = 80;
constexpr int kGap = 2;

// The blank to break at, after a comma or semicolon when `after_mark`: -1 when none is found in
// the second half of the line, which would leave a stub.
int break_at(const QString &rest, int width, bool after_mark) {
    for (int i = width; i > width / 2; --i) {
        const QChar before = rest.at(i - 1);
        if (rest.at(i) == QLatin1Char(' ') &&
            (!after_mark || before == QLatin1Char(',') || before == QLatin1Char(';'))) {
            return i;
        }
    }
    return -1;
}

} // namespace

int text_width() {
    const int given = qEnvironmentVariableIntValue("COLUMNS");
    // A COLUMNS too small for any table (a mistaken export) would make every cell a stack of
    // letters; below forty the tool keeps to forty.
    return given > 0 ? std::max(40, given) : kDefaultWidth;
}

QStringList wrapped_lines(const QString &text, int width) {
    QStringList lines;
    QString rest = text;
    width = std::max(1, width);
    while (rest.size() > width) {
        int cut = break_at(rest, width, true);
        if (cut < 0) {
            cut = break_at(rest, width, false);
        }
        if (cut < 0) {
            cut = width;
        }
        lines << rest.left(cut).trimmed();
        rest = rest.mid(cut).trimmed();
    }
    lines << rest;
    return lines;
}

QString kept_end(const QString &text, int width) {
    return text.size() <= width ? text : QStringLiteral("…") + text.right(std::max(0, width - 1));
}

QString text_table(std::vector<QStringList> rows, const TableLayout &layout) {
    if (rows.empty()) {
        return QString();
    }
    const int columns = rows.front().size();
    // A short row's last cell spans the columns it leaves: it sets no column's width.
    const auto sets_width = [columns](const QStringList &row, int column) {
        return column < row.size() && (row.size() == columns || column + 1 < row.size());
    };
    std::vector<int> widths(static_cast<size_t>(columns), 0);
    for (const QStringList &row : rows) {
        for (int c = 0; c < columns; ++c) {
            if (sets_width(row, c)) {
                widths[static_cast<size_t>(c)] =
                    std::max(widths[static_cast<size_t>(c)], row.at(c).size());
            }
        }
    }
    const auto total = [&widths] {
        int sum = 0;
        for (const int width : widths) {
            sum += width + kGap;
        }
        return sum - kGap;
    };
    const size_t wraps = static_cast<size_t>(layout.wraps);
    const size_t keeps = static_cast<size_t>(layout.keeps_end);
    if (layout.wraps >= 0 && layout.wraps < columns) {
        const int least = std::min(widths[wraps], layout.least_wrap);
        const int over = total() - layout.width;
        // A row on one line reads better than a whole port name: the name gives up its start
        // first, down to what still tells ports apart.
        if (over > 0 && layout.keeps_end >= 0 && layout.keeps_end < columns) {
            widths[keeps] -= std::min(std::max(0, widths[keeps] - layout.least_kept), over);
        }
        widths[wraps] = std::max(least, widths[wraps] - std::max(0, total() - layout.width));
    }
    QString text;
    for (QStringList &row : rows) {
        if (layout.keeps_end >= 0 && layout.keeps_end < row.size()) {
            row[layout.keeps_end] = kept_end(row.at(layout.keeps_end), widths[keeps]);
        }
        std::vector<QStringList> cells;
        int height = 1;
        for (int c = 0; c < row.size(); ++c) {
            const bool spans = !sets_width(row, c);
            cells.push_back(c == layout.wraps && !spans
                                ? wrapped_lines(row.at(c), widths[static_cast<size_t>(c)])
                                : QStringList{row.at(c)});
            height = std::max(height, cells.back().size());
        }
        for (int line = 0; line < height; ++line) {
            QString out;
            for (int c = 0; c < row.size(); ++c) {
                const QStringList &cell = cells[static_cast<size_t>(c)];
                const QString part = line < cell.size() ? cell.at(line) : QString();
                out += c + 1 < row.size()
                           ? part.leftJustified(widths[static_cast<size_t>(c)] + kGap)
                           : part;
            }
            // Trailing blanks only make a copied row longer than it looks.
            while (out.endsWith(QLatin1Char(' '))) {
                out.chop(1);
            }
            text += out + QLatin1Char('\n');
        }
    }
    return text;
}
