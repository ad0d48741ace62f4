// One flat list made of two models: the rows of first, then the rows of second. Follows both
// models' changes, and drops a model's rows when that model is destroyed.
#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QPersistentModelIndex>
#include <QPointer>

class JoinModel : public QAbstractListModel
{
    Q_OBJECT

public:
    // Tells which model a row comes from: 0 first, 1 second.
    enum { SourceModelRole = 0xC0FFEE };

    JoinModel(QAbstractItemModel *first, QAbstractItemModel *second, QObject *parent);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private slots:
    void onDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight);
    void onRowsAboutToBeInserted(const QModelIndex &parent, int start, int end);
    void onRowsAboutToBeMoved(const QModelIndex &sourceParent, int sourceStart, int sourceEnd,
                              const QModelIndex &destinationParent, int destinationRow);
    void onRowsAboutToBeRemoved(const QModelIndex &parent, int start, int end);
    void onRowsInserted();
    void onRowsMoved();
    void onRowsRemoved();

private:
    void follow(QAbstractItemModel *model);
    void onSourceDestroyed(QObject *model);
    void onLayoutAboutToBeChanged();
    void onLayoutChanged();
    // Join row of a row of the model that sent the current signal.
    int joinRow(int sourceRow) const;
    static int rowsOf(const QAbstractItemModel *model);

    QPointer<QAbstractItemModel> m_first;
    QPointer<QAbstractItemModel> m_second;

    // Across a source's layout change: our persistent indexes and the source rows they showed.
    struct HeldIndex {
        QPersistentModelIndex joinIndex;
        QPersistentModelIndex sourceIndex;
    };
    QList<HeldIndex> m_heldIndexes;
};
