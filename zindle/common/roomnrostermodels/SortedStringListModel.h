// A list model over ids kept sorted at all times (bisection insert and look-up), with the set
// of the case-folded mention names of its ids.
#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <QVector>

class SortedStringListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    explicit SortedStringListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;

    // Whether the case-folded text is the mention name of a listed id.
    bool containsMentionName(const QString &text) const;

    virtual QString mentionName(const QString &id) const = 0;

    // The id of a row; empty outside the list.
    QString idAt(int row) const;
    // The row of an id; -1 when it is not listed.
    int find(const QString &id) const;

protected:
    // What the rows are ordered by (compared as plain code units); the case-folded id unless a
    // subclass orders by something else.
    virtual QString sortKey(const QString &id) const;

protected slots:
    void onItemAdded(const QString &item);
    // Refreshes the row and, when its sort key changed, moves it to its new place.
    void onItemChanged(const QString &item);
    void onItemRemoved(const QString &item);
    void onItemReset(const QStringList &list);

private:
    struct Row {
        QString id;
        QString key;         // the sort key the row was placed by
        QString mentionName; // case-folded, as entered into the set
    };

    Row rowFor(const QString &id) const;
    // The first row whose key is not ordered before key.
    int lower_bound(const QString &key) const;
    void sort();
    void addMentionName(const QString &name);
    void removeMentionName(const QString &name);

    QVector<Row> m_rows;
    QHash<QString, QString> m_keyOf; // id -> key it is listed under, so look-ups survive renames
    QHash<QString, int> m_mentionNames; // case-folded name -> ids that carry it
};
