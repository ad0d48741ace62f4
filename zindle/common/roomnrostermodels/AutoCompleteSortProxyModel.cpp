#include "zindle/common/roomnrostermodels/AutoCompleteSortProxyModel.h"

#include "zindle/common/HtmlEscape.h"
#include "zindle/common/roomnrostermodels/JoinModel.h"
#include "zindle/common/roomnrostermodels/ParticipantsModel.h"
#include "zindle/common/roomnrostermodels/ResortProxy.h"
#include "zindle/common/roomnrostermodels/SpecialMentionNameModel.h"
#include "zindle/common/roomnrostermodels/UserRoles.h"

#include <QTextEdit>

namespace {
QString firstWord(const QString &name)
{
    return name.section(QLatin1Char(' '), 0, 0);
}
} // namespace

AutoCompleteSortProxyModel::AutoCompleteSortProxyModel(QObject *parent)
    : QSortFilterProxyModel(parent)
{
}

AutoCompleteSortProxyModel *AutoCompleteSortProxyModel::create(QObject *parent, QAbstractItemModel *people)
{
    auto *proxy = new AutoCompleteSortProxyModel(parent);
    auto *specialNames = new SpecialMentionNameModel(proxy);
    proxy->setSourceModel(new JoinModel(specialNames, people, proxy));
    return proxy;
}

void AutoCompleteSortProxyModel::setSource(ParticipantsModel *participants)
{
    m_participants = participants;
}

void AutoCompleteSortProxyModel::setTextEdit(QTextEdit *edit)
{
    if (edit == m_textEdit)
        return;
    if (m_textEdit)
        m_textEdit->disconnect(this);
    m_textEdit = edit;
    if (!edit)
        return;
    m_userSearch = edit->property("currentAutoComplete").toString();
    connect(edit, SIGNAL(currentAutoCompleteChanged(QString)), this, SLOT(setUserSearch(QString)));
}

void AutoCompleteSortProxyModel::setUserSearch(const QString &userSearch)
{
    m_userSearch = userSearch.toCaseFolded();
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
    const QModelIndex row = sourceModel()->index(sourceRow, 0);
    const QStringList words = row.data(UserNameRole).toString().toCaseFolded().split(QLatin1Char(' '));
    for (const QString &word : words) {
        if (word.startsWith(m_userSearch))
            return true;
    }
    return row.data(MentionNameRole).toString().toCaseFolded().startsWith(m_userSearch);
}

int AutoCompleteSortProxyModel::score(const QModelIndex &sourceIndex) const
{
    if (sourceIndex.data(SpecialMentionRole).toBool())
        return 20;
    int score = 0;
    if (m_participants && m_participants->containsBareJid(sourceIndex.data(UserJidRole).toString()))
        score += 3;
    if (firstWord(sourceIndex.data(UserNameRole).toString()).toCaseFolded() == m_userSearch)
        score += 2;
    else if (sourceIndex.data(MentionNameRole).toString() == m_userSearch)
        score += 4;
    return score;
}

bool AutoCompleteSortProxyModel::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    const int leftScore = score(left);
    const int rightScore = score(right);
    if (leftScore != rightScore)
        return leftScore > rightScore;
    return left.data(UserNameRole).toString().toCaseFolded() < right.data(UserNameRole).toString().toCaseFolded();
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
    if (search.isEmpty())
        return htmlEscape(text);
    // The search is plain text: it is matched literally, never as a pattern.
    QString result;
    int from = 0;
    for (int at = text.indexOf(search, 0, Qt::CaseInsensitive); at >= 0;
         at = text.indexOf(search, from, Qt::CaseInsensitive)) {
        result += htmlEscape(text.mid(from, at - from)) + QStringLiteral("<u><b>")
            + htmlEscape(text.mid(at, search.size())) + QStringLiteral("</b></u>");
        from = at + search.size();
    }
    return result + htmlEscape(text.mid(from));
}
