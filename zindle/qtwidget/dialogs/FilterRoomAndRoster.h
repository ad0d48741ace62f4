// Keeps the rows of people and rooms whose name or secondary key (mention name, room node)
// contains the filter text, compared case-folded.
#pragma once

#include <QSortFilterProxyModel>

class FilterRoomAndRoster : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    ~FilterRoomAndRoster() override;

    void setFilterText(const QString &text);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    QString m_filterText; // case-folded
};
