// People (and the special mention names) filtered and ordered by what the user typed after an
// at sign, each shown as rich text with the typed part underlined and bold.
#pragma once

#include <QPointer>
#include <QSortFilterProxyModel>

class ParticipantsModel;
class QTextEdit;

class AutoCompleteSortProxyModel : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit AutoCompleteSortProxyModel(QObject *parent = nullptr);

    // A proxy over the special mention names followed by people; all three made as parent's
    // children.
    static AutoCompleteSortProxyModel *create(QObject *parent, QAbstractItemModel *people);

    // The room whose present occupants rank higher.
    void setSource(ParticipantsModel *participants);
    // Follows the input's typed mention (its "currentAutoComplete" property and change signal).
    void setTextEdit(QTextEdit *edit);

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // The display text with every case-insensitive occurrence of search underlined and bold,
    // as rich text; the text itself is escaped.
    static QString highlighted(const QString &text, const QString &search);

signals:
    void autoCompleteReady();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private slots:
    void setUserSearch(const QString &userSearch);

private:
    int score(const QModelIndex &sourceIndex) const;

    QPointer<ParticipantsModel> m_participants;
    QPointer<QTextEdit> m_textEdit;
    QString m_userSearch; // case-folded
};
