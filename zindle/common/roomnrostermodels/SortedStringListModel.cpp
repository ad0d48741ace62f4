/*
 * Keeps rows ordered by a stored sort key so that rows can be found and placed by bisection. Each
 * row is a snapshot made by rowFor from the subclass's sortKey and mentionName; the slots compare
 * a fresh snapshot with the stored one to see what changed. m_rows, m_keyOf and m_mentionNames
 * describe the same items and have to be updated together in each slot.
 */
#include "zindle/common/roomnrostermodels/SortedStringListModel.h"

#include <QDebug>

#include <algorithm>

SortedStringListModel::SortedStringListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

int SortedStringListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows.size();
}

bool SortedStringListModel::containsMentionName(const QString &text) const
{
    return m_mentionNames.contains(text.toCaseFolded());
}

QString SortedStringListModel::idAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).id : QString();
}

QString SortedStringListModel::sortKey(const QString &id) const
{
    return id.toCaseFolded();
}

// The mention name is folded here, which is why containsMentionName folds its text before looking
// it up.
SortedStringListModel::Row SortedStringListModel::rowFor(const QString &id) const
{
    return Row{id, sortKey(id), mentionName(id).toCaseFolded()};
}

// For keys a, c, c, looking up "b" or "c" gives 1 and "d" gives 3, the row count, so the result
// can be used directly as an insert position.
int SortedStringListModel::lower_bound(const QString &key) const
{
    const auto found = std::lower_bound(m_rows.cbegin(), m_rows.cend(), key,
                                        [](const Row &row, const QString &k) { return row.key < k; });
    return int(found - m_rows.cbegin());
}

// Searches by the key stored at placement, not a fresh one. When "bob" is renamed to "zed",
// sortKey may already say "zed" while the row still sits under "bob"; bisecting for "zed" would
// miss it.
int SortedStringListModel::find(const QString &id) const
{
    const auto key = m_keyOf.constFind(id);
    if (key == m_keyOf.constEnd())
        return -1;
    // Rows with equal keys (ids that fold alike) sit together.
    for (int row = lower_bound(*key); row < m_rows.size() && m_rows.at(row).key == *key; ++row) {
        if (m_rows.at(row).id == id)
            return row;
    }
    return -1;
}

void SortedStringListModel::sort()
{
    std::stable_sort(m_rows.begin(), m_rows.end(), [](const Row &a, const Row &b) { return a.key < b.key; });
}

void SortedStringListModel::addMentionName(const QString &name)
{
    ++m_mentionNames[name];
}

// Names are counted because several ids can share one: with two holders, the first removal lowers
// the count to 1 and the name stays known until the second.
void SortedStringListModel::removeMentionName(const QString &name)
{
    const auto found = m_mentionNames.find(name);
    if (found != m_mentionNames.end() && --*found <= 0)
        m_mentionNames.erase(found);
}

void SortedStringListModel::onItemAdded(const QString &item)
{
    Row row = rowFor(item);
    const int position = lower_bound(row.key);
    beginInsertRows(QModelIndex(), position, position);
    m_keyOf.insert(item, row.key);
    addMentionName(row.mentionName);
    // The row is moved from here, so its key and mention name have to be read before this line.
    m_rows.insert(position, std::move(row));
    endInsertRows();
}

void SortedStringListModel::onItemChanged(const QString &item)
{
    int position = find(item);
    if (position < 0)
        return;
    Row changed = rowFor(item);
    Row &current = m_rows[position];
    if (changed.mentionName != current.mentionName) {
        removeMentionName(current.mentionName);
        addMentionName(changed.mentionName);
        current.mentionName = changed.mentionName;
    }
    if (changed.key != current.key) {
        // The row still holds its old key, so the list is sorted and the bisection is valid;
        // destination counts rows before the move, as Qt's move signals do.
        const int destination = lower_bound(changed.key);
        current.key = changed.key;
        m_keyOf.insert(item, changed.key);
        // With keys a, c, e, changing "a" to "d" gives destination 2, and the row ends up at 1
        // because its removal shifts the others up. Changing "c" to "d" gives position + 1, which
        // means it stays put; beginMoveRows rejects such a move. After the move, current refers to
        // another row.
        if (destination != position && destination != position + 1) {
            beginMoveRows(QModelIndex(), position, position, QModelIndex(), destination);
            const int target = destination > position ? destination - 1 : destination;
            m_rows.move(position, target);
            endMoveRows();
            position = target;
        }
    }
    const QModelIndex changedIndex = index(position);
    emit dataChanged(changedIndex, changedIndex);
}

void SortedStringListModel::onItemRemoved(const QString &item)
{
    const int position = find(item);
    if (position < 0) {
        qWarning() << "could not find" << item << "to remove";
        return;
    }
    beginRemoveRows(QModelIndex(), position, position);
    removeMentionName(m_rows.at(position).mentionName);
    m_rows.remove(position);
    // If the same id was added twice under one key, a second row is still listed and needs the
    // entry to be found.
    if (find(item) < 0)
        m_keyOf.remove(item);
    endRemoveRows();
}

void SortedStringListModel::onItemReset(const QStringList &list)
{
    beginResetModel();
    m_rows.clear();
    m_rows.reserve(list.size());
    m_keyOf.clear();
    m_keyOf.reserve(list.size());
    m_mentionNames.clear();
    // Rows are appended unsorted and ordered once at the end, so find and lower_bound are not
    // usable until sort() has run.
    for (const QString &id : list) {
        Row row = rowFor(id);
        m_keyOf.insert(id, row.key);
        addMentionName(row.mentionName);
        m_rows.append(std::move(row));
    }
    sort();
    endResetModel();
}
