/*
 * Serves a snapshot of logger rows to a table view and, through a proxy, narrows and sorts it.
 * Cell texts and sort values are both derived on request from the stored row and the column's
 * description, so replacing the rows or their read time is enough to change what is shown. The
 * proxy compares cells through kSortRole but filters on the stored rows themselves, so its source
 * has to be a FleetTableModel.
 */
#include "app/fleet_model.h"

#include <QColor>

FleetTableModel::FleetTableModel(QObject *parent) : QAbstractTableModel(parent) {}

void FleetTableModel::set_rows(const QVector<FleetTableRow> &rows) {
    // A full reset drops the view's selection; FleetWindow selects its logger again by id, since a
    // row number may now mean another logger.
    beginResetModel();
    m_rows = rows;
    endResetModel();
}

void FleetTableModel::set_now(qint64 now_ms) {
    for (FleetTableRow &row : m_rows) {
        row.fleet.read_utc_ms = now_ms;
    }
    const QVector<FleetColumn> &columns = fleet_columns();
    for (int i = 0; i < columns.size(); ++i) {
        // Only this column's text is announced as changed. With no rows the last index would be
        // row -1, so nothing is emitted.
        if (columns[i].field == FleetColumn::Field::AllSaved && !m_rows.isEmpty()) {
            emit dataChanged(index(0, i), index(m_rows.size() - 1, i), {Qt::DisplayRole});
        }
    }
}

int FleetTableModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : m_rows.size();
}

int FleetTableModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : fleet_columns().size();
}

QVariant FleetTableModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size() ||
        index.column() >= fleet_columns().size()) {
        return QVariant();
    }
    const FleetTableRow &row = m_rows.at(index.row());
    const FleetColumn &column = fleet_columns().at(index.column());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return fleet_cell_text(row, column);
    case kSortRole:
        return fleet_cell_value(row, column);
    case kLoggerIdRole:
        return static_cast<qint64>(row.fleet.logger_id);
    case Qt::TextAlignmentRole:
        return column.numeric ? int(Qt::AlignRight | Qt::AlignVCenter)
                              : int(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::ForegroundRole:
        // Red as the status bar's clock line is when it matters: this logger may not be erased.
        if (column.field == FleetColumn::Field::AllSaved && !row.fleet.all_saved()) {
            return QColor(Qt::red);
        }
        return QVariant();
    default:
        return QVariant();
    }
}

QVariant FleetTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= fleet_columns().size()) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    const FleetColumn &column = fleet_columns().at(section);
    if (role == Qt::DisplayRole) {
        return column.title;
    }
    if (role == Qt::TextAlignmentRole) {
        return column.numeric ? int(Qt::AlignRight | Qt::AlignVCenter)
                              : int(Qt::AlignLeft | Qt::AlignVCenter);
    }
    return QVariant();
}

FleetFilterModel::FleetFilterModel(QObject *parent) : QSortFilterProxyModel(parent) {
    // By display text 10 would sort before 9; the sort role compares the values.
    setSortRole(FleetTableModel::kSortRole);
    setSortCaseSensitivity(Qt::CaseInsensitive);
}

void FleetFilterModel::set_id_filter(const QString &text) {
    m_id_filter = text.trimmed();
    invalidateFilter();
}

void FleetFilterModel::set_unsaved_only(bool unsaved_only) {
    m_unsaved_only = unsaved_only;
    invalidateFilter();
}

bool FleetFilterModel::filterAcceptsRow(int source_row, const QModelIndex &source_parent) const {
    const auto *table = qobject_cast<const FleetTableModel *>(sourceModel());
    if (!table || source_parent.isValid() || source_row >= table->rows().size()) {
        return false;
    }
    const FleetRow &row = table->rows().at(source_row).fleet;
    if (m_unsaved_only && row.all_saved()) {
        return false;
    }
    // A part of the id is enough: 12 finds 12, 112 and 3120. An empty text lets every id through.
    return m_id_filter.isEmpty() ||
           QString::number(row.logger_id).contains(m_id_filter, Qt::CaseInsensitive);
}

bool FleetFilterModel::lessThan(const QModelIndex &left, const QModelIndex &right) const {
    const QVariant a = left.data(sortRole());
    const QVariant b = right.data(sortRole());
    // Unknown figures go last whichever way the column is sorted.
    if (a.isNull() != b.isNull()) {
        // For a descending sort the proxy asks with the two cells swapped, so "less" then means
        // "later". Ascending, 5 against an unknown gives true and 5 comes first; descending, an
        // unknown against 5 gives true and the unknown comes after 5.
        return sortOrder() == Qt::AscendingOrder ? b.isNull() : a.isNull();
    }
    return QSortFilterProxyModel::lessThan(left, right);
}
