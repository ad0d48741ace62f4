/*
 * Narrows a list of people to the rows that start with a stored prefix, ignoring case, and orders
 * them by the field that matched. One classification, match(), serves both the filter and the
 * ordering, so a new prefix has to re-run both.
 */
#include "zindle/common/roomnrostermodels/TabCompleteSortProxyModel.h"

#include "zindle/common/roomnrostermodels/ResortProxy.h"
#include "zindle/common/roomnrostermodels/UserRoles.h"

TabCompleteSortProxyModel::TabCompleteSortProxyModel(QObject *parent)
    : QSortFilterProxyModel(parent)
{
}

void TabCompleteSortProxyModel::setCompleteFrom(const QString &completeFrom)
{
    m_completeFrom = completeFrom;
    refilterAndSort(this);
}

TabCompleteSortProxyModel::Match TabCompleteSortProxyModel::match(const QModelIndex &sourceIndex) const
{
    // The mention name is tested first, so a row where both fields match counts as a mention match
    // and sorts after the rows matched by name alone.
    if (sourceIndex.data(MentionNameRole).toString().startsWith(m_completeFrom, Qt::CaseInsensitive))
        return MentionMatch;
    if (sourceIndex.data(UserNameRole).toString().startsWith(m_completeFrom, Qt::CaseInsensitive))
        return NameMatch;
    return NoMatch;
}

bool TabCompleteSortProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    Q_UNUSED(sourceParent)
    return m_completeFrom.isEmpty() || match(sourceModel()->index(sourceRow, 0)) != NoMatch;
}

bool TabCompleteSortProxyModel::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    const Match leftMatch = match(left);
    const Match rightMatch = match(right);
    if (leftMatch != rightMatch)
        return leftMatch < rightMatch;
    const int role = leftMatch == MentionMatch ? MentionNameRole : UserNameRole;
    return left.data(role).toString().toCaseFolded() < right.data(role).toString().toCaseFolded();
}
