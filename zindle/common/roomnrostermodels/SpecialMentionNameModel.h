// The mention names that address a whole room: "here", "all", "zindle".
#pragma once

#include <QAbstractListModel>

class SpecialMentionNameModel : public QAbstractListModel
{
    Q_OBJECT

public:
    explicit SpecialMentionNameModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
};
