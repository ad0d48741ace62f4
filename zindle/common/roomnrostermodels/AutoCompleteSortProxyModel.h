// People (and the special mention names) filtered and ordered by what the user typed after an
// at sign, each shown as rich text with the typed part underlined and bold.
#pragma once

#include <QMetaObject>
#include <QPointer>
#include <QSortFilterProxyModel>
#include <QStringList>

#include <vector>

class ParticipantsModel;
class QTextEdit;

class AutoCompleteSortProxyModel : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit AutoCompleteSortProxyModel(QObject *parent = nullptr);

    void setSourceModel(QAbstractItemModel *source) override;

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
    // What filtering and sorting read of one source row, taken and case-folded once: a sort
    // compares each row many times, and every read of a row goes through the roster.
    struct RowKeys
    {
        bool known = false;
        bool special = false;
        QString jid;
        QString mention;
        QString foldedName;
        QString foldedFirstWord;
        QStringList foldedWords;
        QString foldedMention;
    };

    const RowKeys &keys(int sourceRow) const;
    int score(const RowKeys &row) const;
    void followSource(QAbstractItemModel *source);
    void forgetRows(int first, int last);
    void forgetAllRows();

    // Indexed by source row; kept in step with the source's rows by signals that reach this
    // proxy before the base class re-sorts.
    mutable std::vector<RowKeys> m_keys;
    QVector<QMetaObject::Connection> m_sourceConnections;
    QPointer<ParticipantsModel> m_participants;
    QPointer<QTextEdit> m_textEdit;
    QString m_userSearch; // case-folded
};
