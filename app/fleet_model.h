#pragma once

#include "history/fleet_table.h"

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>
#include <QVector>

// The Fleet view's table: one row per logger, the columns of fleet_columns(). Each cell gives its
// text for display and its number (or text) under kSortRole.
class FleetTableModel final : public QAbstractTableModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FleetTableModel)

public:
    static constexpr int kSortRole = Qt::UserRole;
    // The logger id of the row, under any column.
    static constexpr int kLoggerIdRole = Qt::UserRole + 1;

    explicit FleetTableModel(QObject *parent = nullptr);

    void set_rows(const QVector<FleetTableRow> &rows);
    // The verdicts' ages counted to now_ms ("saved, checked 2 h ago"), without reading again.
    void set_now(qint64 now_ms);
    const QVector<FleetTableRow> &rows() const { return m_rows; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    QVector<FleetTableRow> m_rows;
};

// Sorts by the cells' numbers and keeps the rows whose logger id contains the search text, and,
// when asked, only loggers that still hold data not saved in an intact file.
class FleetFilterModel final : public QSortFilterProxyModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FleetFilterModel)

public:
    explicit FleetFilterModel(QObject *parent = nullptr);

    void set_id_filter(const QString &text);
    void set_unsaved_only(bool unsaved_only);

protected:
    bool filterAcceptsRow(int source_row, const QModelIndex &source_parent) const override;
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    QString m_id_filter;
    bool m_unsaved_only = false;
};
