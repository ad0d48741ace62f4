/*
 * Filters and ranks rows against the typed text. A new search comes in through the text edit's
 * signal, is stored case-folded, and starts a refilter and sort before autoCompleteReady() is
 * emitted. Filtering and sorting read rows only through the cache behind keys(), while data() asks
 * the source directly and adds the highlighting. The source's signals shift or drop cached rows,
 * and must reach this class before the base class acts on them.
 */
#include "zindle/common/roomnrostermodels/AutoCompleteSortProxyModel.h"

#include "zindle/common/HtmlEscape.h"
#include "zindle/common/roomnrostermodels/JoinModel.h"
#include "zindle/common/roomnrostermodels/ParticipantsModel.h"
#include "zindle/common/roomnrostermodels/ResortProxy.h"
#include "zindle/common/roomnrostermodels/SpecialMentionNameModel.h"
#include "zindle/common/roomnrostermodels/UserRoles.h"

#include <QTextEdit>

#include <algorithm>

AutoCompleteSortProxyModel::AutoCompleteSortProxyModel(QObject *parent)
    : QSortFilterProxyModel(parent)
{
}

void AutoCompleteSortProxyModel::setSourceModel(QAbstractItemModel *source)
{
    // Connected before the base class connects, so the keys follow a change before it sorts.
    followSource(source);
    QSortFilterProxyModel::setSourceModel(source);
}

void AutoCompleteSortProxyModel::followSource(QAbstractItemModel *source)
{
    for (const QMetaObject::Connection &connection : qAsConst(m_sourceConnections))
        disconnect(connection);
    m_sourceConnections.clear();
    // Cached rows belong to the old source, so they go even when there is no new one.
    forgetAllRows();
    if (!source)
        return;
    const auto forgetAll = [this] { forgetAllRows(); };
    m_sourceConnections
        << connect(source, &QAbstractItemModel::rowsInserted, this,
                   [this](const QModelIndex &, int first, int last) {
                       // Blank entries are put in so that later rows keep their own keys:
                       // inserting rows 2 to 3 moves the keys of old row 2 to index 4. A cache not
                       // yet filled may be shorter than first; it is then cleared, and keys()
                       // sizes it again.
                       if (size_t(first) <= m_keys.size())
                           m_keys.insert(m_keys.begin() + first, size_t(last - first + 1), RowKeys());
                       else
                           forgetAllRows();
                   })
        << connect(source, &QAbstractItemModel::rowsRemoved, this,
                   [this](const QModelIndex &, int first, int last) {
                       // last is inclusive, while erase() wants the position after the final
                       // entry, hence the + 1.
                       if (size_t(last) < m_keys.size())
                           m_keys.erase(m_keys.begin() + first, m_keys.begin() + last + 1);
                       else
                           forgetAllRows();
                   })
        << connect(source, &QAbstractItemModel::dataChanged, this,
                   [this](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
                       forgetRows(topLeft.row(), bottomRight.row());
                   })
        << connect(source, &QAbstractItemModel::rowsMoved, this, forgetAll)
        << connect(source, &QAbstractItemModel::layoutChanged, this, forgetAll)
        << connect(source, &QAbstractItemModel::modelReset, this, forgetAll);
}

void AutoCompleteSortProxyModel::forgetRows(int first, int last)
{
    // The range is clipped to the cache, which may be empty or shorter than the source. Entries
    // are only marked, so the size still matches and other rows stay known.
    for (int row = std::max(first, 0); row <= last && size_t(row) < m_keys.size(); ++row)
        m_keys[size_t(row)].known = false;
}

void AutoCompleteSortProxyModel::forgetAllRows()
{
    m_keys.clear();
}

const AutoCompleteSortProxyModel::RowKeys &AutoCompleteSortProxyModel::keys(int sourceRow) const
{
    const size_t rows = size_t(sourceModel()->rowCount());
    // A different size means the cache was cleared or is out of step, so all rows start again as
    // unknown. The returned reference lasts only until the vector is resized; lessThan() can hold
    // two because its second call finds the size already right.
    if (m_keys.size() != rows) {
        m_keys.clear();
        m_keys.resize(rows);
    }
    RowKeys &keys = m_keys[size_t(sourceRow)];
    if (keys.known)
        return keys;
    const QModelIndex index = sourceModel()->index(sourceRow, 0);
    keys.special = index.data(SpecialMentionRole).toBool();
    keys.jid = index.data(UserJidRole).toString();
    keys.mention = index.data(MentionNameRole).toString();
    keys.foldedMention = keys.mention.toCaseFolded();
    keys.foldedName = index.data(UserNameRole).toString().toCaseFolded();
    keys.foldedWords = keys.foldedName.split(QLatin1Char(' '));
    // split() keeps empty parts, so even an empty name gives one word and first() is valid.
    keys.foldedFirstWord = keys.foldedWords.first();
    keys.known = true;
    return keys;
}

AutoCompleteSortProxyModel *AutoCompleteSortProxyModel::create(QObject *parent, QAbstractItemModel *people)
{
    auto *proxy = new AutoCompleteSortProxyModel(parent);
    auto *specialNames = new SpecialMentionNameModel(proxy);
    // The joined model is a child of the proxy and goes with it; people is not reparented here.
    proxy->setSourceModel(new JoinModel(specialNames, people, proxy));
    return proxy;
}

void AutoCompleteSortProxyModel::setSource(ParticipantsModel *participants)
{
    m_participants = participants;
}

void AutoCompleteSortProxyModel::setTextEdit(QTextEdit *edit)
{
    // Setting the same edit again must not connect twice, or each change would refilter twice.
    if (edit == m_textEdit)
        return;
    if (m_textEdit)
        m_textEdit->disconnect(this);
    m_textEdit = edit;
    if (!edit)
        return;
    m_userSearch = edit->property("currentAutoComplete").toString();
    // Connected by name because QTextEdit itself declares no such signal; the edit must provide it
    // at run time.
    connect(edit, SIGNAL(currentAutoCompleteChanged(QString)), this, SLOT(setUserSearch(QString)));
}

void AutoCompleteSortProxyModel::setUserSearch(const QString &userSearch)
{
    m_userSearch = userSearch.toCaseFolded();
    // A null search only resets the stored text, without a refilter or signal. An empty but
    // non-null one goes on and lets every row through.
    if (userSearch.isNull())
        return;
    refilterAndSort(this);
    emit autoCompleteReady();
}

bool AutoCompleteSortProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    Q_UNUSED(sourceParent)
    if (m_userSearch.isEmpty())
        return true;
    const RowKeys &row = keys(sourceRow);
    // Each word of the name can match by its start: "sm" finds "John Smith", "mit" does not.
    for (const QString &word : row.foldedWords) {
        if (word.startsWith(m_userSearch))
            return true;
    }
    return row.foldedMention.startsWith(m_userSearch);
}

int AutoCompleteSortProxyModel::score(const RowKeys &row) const
{
    // Special names stay on top: other rows reach at most 3 + 4 = 7.
    if (row.special)
        return 20;
    int score = 0;
    if (m_participants && m_participants->containsBareJid(row.jid))
        score += 3;
    if (row.foldedFirstWord == m_userSearch)
        score += 2;
    else if (row.mention == m_userSearch)
        score += 4;
    return score;
}

bool AutoCompleteSortProxyModel::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    const RowKeys &leftKeys = keys(left.row());
    const RowKeys &rightKeys = keys(right.row());
    const int leftScore = score(leftKeys);
    const int rightScore = score(rightKeys);
    // The comparison is reversed so that higher scores come first in ascending order; equal scores
    // fall back to the folded name.
    if (leftScore != rightScore)
        return leftScore > rightScore;
    return leftKeys.foldedName < rightKeys.foldedName;
}

QVariant AutoCompleteSortProxyModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || m_userSearch.isEmpty())
        return QSortFilterProxyModel::data(index, role);
    const QModelIndex source = mapToSource(index);
    const QString text = source.data(SpecialMentionRole).toBool()
        ? source.data(Qt::DisplayRole).toString()
        : source.data(UserNameRole).toString() + QStringLiteral(" (@") + source.data(MentionNameRole).toString()
            + QLatin1Char(')');
    return highlighted(text, m_userSearch);
}

QString AutoCompleteSortProxyModel::highlighted(const QString &text, const QString &search)
{
    // An empty search would match at every position without advancing, and the loop below would
    // never end.
    if (search.isEmpty())
        return htmlEscape(text);
    // The search is plain text: it is matched literally, never as a pattern.
    QString result;
    int from = 0;
    for (int at = text.indexOf(search, 0, Qt::CaseInsensitive); at >= 0;
         at = text.indexOf(search, from, Qt::CaseInsensitive)) {
        // Pieces are cut from the raw text and escaped one by one, so searching "amp" cannot hit
        // the inside of an escaped ampersand. For "Anna" and "an", "An" is marked, from becomes 2
        // and "na" follows as the rest.
        result += htmlEscape(text.mid(from, at - from)) + QStringLiteral("<u><b>")
            + htmlEscape(text.mid(at, search.size())) + QStringLiteral("</b></u>");
        from = at + search.size();
    }
    return result + htmlEscape(text.mid(from));
}
