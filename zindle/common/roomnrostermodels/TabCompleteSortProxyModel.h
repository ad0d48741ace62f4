// People (and the special mention names) whose name or mention name starts with a prefix, for
// completion with the Tab key: name matches first, then mention-name matches.
#pragma once

#include <QSortFilterProxyModel>

class TabCompleteSortProxyModel : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit TabCompleteSortProxyModel(QObject *parent = nullptr);

public slots:
    void setCompleteFrom(const QString &completeFrom);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    enum Match { NoMatch = 0, NameMatch = 1, MentionMatch = 2 };
    Match match(const QModelIndex &sourceIndex) const;

    QString m_completeFrom; // as typed
};
