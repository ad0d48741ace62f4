/*
 * Presents two models as one list by shifting row numbers: a row of the second model is its own
 * row plus the first model's current row count. The slots tell the models apart by sender(), so
 * they must run directly from a model's signal. Inserts, removals, moves and resets are passed on
 * as matching begin and end calls, and a layout change keeps its state in m_heldIndexes between
 * its two signals.
 */
#include "zindle/common/roomnrostermodels/JoinModel.h"

JoinModel::JoinModel(QAbstractItemModel *first, QAbstractItemModel *second, QObject *parent)
    : QAbstractListModel(parent)
    , m_first(first)
    , m_second(second)
{
    follow(first);
    follow(second);
}

void JoinModel::follow(QAbstractItemModel *model)
{
    connect(model, &QAbstractItemModel::dataChanged, this, &JoinModel::onDataChanged);
    connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this, &JoinModel::onRowsAboutToBeInserted);
    connect(model, &QAbstractItemModel::rowsInserted, this, &JoinModel::onRowsInserted);
    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this, &JoinModel::onRowsAboutToBeRemoved);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &JoinModel::onRowsRemoved);
    connect(model, &QAbstractItemModel::rowsAboutToBeMoved, this, &JoinModel::onRowsAboutToBeMoved);
    connect(model, &QAbstractItemModel::rowsMoved, this, &JoinModel::onRowsMoved);
    connect(model, &QAbstractItemModel::layoutAboutToBeChanged, this, &JoinModel::onLayoutAboutToBeChanged);
    connect(model, &QAbstractItemModel::layoutChanged, this, &JoinModel::onLayoutChanged);
    // A reset of either model resets the whole list, including the other model's rows.
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, &JoinModel::beginResetModel);
    connect(model, &QAbstractItemModel::modelReset, this, &JoinModel::endResetModel);
    connect(model, &QObject::destroyed, this, &JoinModel::onSourceDestroyed);
}

int JoinModel::rowsOf(const QAbstractItemModel *model)
{
    // A destroyed model counts as empty, so when the first one goes, the second one's rows start
    // at 0.
    return model ? model->rowCount() : 0;
}

int JoinModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : rowsOf(m_first) + rowsOf(m_second);
}

QVariant JoinModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return QVariant();
    const int firstRows = rowsOf(m_first);
    const bool inFirst = index.row() < firstRows;
    if (role == SourceModelRole)
        return inFirst ? 0 : 1;
    const QAbstractItemModel *model = inFirst ? m_first : m_second;
    if (!model)
        return QVariant();
    // With 3 rows in the first model, row 4 here is row 1 of the second.
    const int row = inFirst ? index.row() : index.row() - firstRows;
    return model->data(model->index(row, 0), role);
}

int JoinModel::joinRow(int sourceRow) const
{
    // The reverse of the shift in data(): row 1 of the second model becomes 4 when the first has 3
    // rows. Outside a slot sender() is null and the result means nothing.
    return sender() == m_second ? sourceRow + rowsOf(m_first) : sourceRow;
}

void JoinModel::onDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight)
{
    // No roles are passed on, which tells views that any role may have changed.
    emit dataChanged(index(joinRow(topLeft.row())), index(joinRow(bottomRight.row())));
}

void JoinModel::onRowsAboutToBeInserted(const QModelIndex &, int start, int end)
{
    beginInsertRows(QModelIndex(), joinRow(start), joinRow(end));
}

void JoinModel::onRowsInserted()
{
    endInsertRows();
}

void JoinModel::onRowsAboutToBeRemoved(const QModelIndex &, int start, int end)
{
    beginRemoveRows(QModelIndex(), joinRow(start), joinRow(end));
}

void JoinModel::onRowsRemoved()
{
    endRemoveRows();
}

void JoinModel::onRowsAboutToBeMoved(const QModelIndex &, int sourceStart, int sourceEnd, const QModelIndex &,
                                     int destinationRow)
{
    beginMoveRows(QModelIndex(), joinRow(sourceStart), joinRow(sourceEnd), QModelIndex(), joinRow(destinationRow));
}

void JoinModel::onRowsMoved()
{
    endMoveRows();
}

void JoinModel::onLayoutAboutToBeChanged()
{
    emit layoutAboutToBeChanged();
    auto *source = qobject_cast<QAbstractItemModel *>(sender());
    const int offset = source == m_second ? rowsOf(m_first) : 0;
    const int rows = rowsOf(source);
    // Only indexes on the sender's rows are held. If the second model sends and the first has 3
    // rows, our row 4 maps to its row 1, while our row 2 gives -1 and stays as it is.
    for (const QModelIndex &held : persistentIndexList()) {
        const int row = held.row() - offset;
        if (row >= 0 && row < rows)
            m_heldIndexes.append({held, source->index(row, 0)});
    }
}

void JoinModel::onLayoutChanged()
{
    const int offset = sender() == m_second ? rowsOf(m_first) : 0;
    for (const HeldIndex &held : qAsConst(m_heldIndexes)) {
        // The model has updated its own persistent indexes by now, so each one tells the new row
        // of ours. If its row is gone, ours becomes invalid too.
        changePersistentIndex(held.joinIndex,
                              held.sourceIndex.isValid() ? index(held.sourceIndex.row() + offset) : QModelIndex());
    }
    m_heldIndexes.clear();
    emit layoutChanged();
}

void JoinModel::onSourceDestroyed(QObject *)
{
    // The pointer has already gone null, so the model's rows are gone; tell the views.
    beginResetModel();
    endResetModel();
}
