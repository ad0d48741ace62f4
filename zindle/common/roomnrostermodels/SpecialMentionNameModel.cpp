/*
 * Offers a fixed list of special mention names as a flat, read-only model. It answers the same
 * mention roles as the roster model, so both can feed one completion list.
 */
#include "zindle/common/roomnrostermodels/SpecialMentionNameModel.h"

#include "zindle/common/roomnrostermodels/UserRoles.h"

#include <QDebug>

namespace {
const QString names[] = {QStringLiteral("here"), QStringLiteral("all"), QStringLiteral("zindle")};
// Computed from the array, so adding a name above is enough to extend the model.
constexpr int nameCount = int(sizeof(names) / sizeof(names[0]));
} // namespace

SpecialMentionNameModel::SpecialMentionNameModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

int SpecialMentionNameModel::rowCount(const QModelIndex &parent) const
{
    // A flat list has no children; views and testers ask with a valid parent too.
    return parent.isValid() ? 0 : nameCount;
}

QVariant SpecialMentionNameModel::data(const QModelIndex &index, int role) const
{
    if (index.row() < 0 || index.row() >= nameCount || index.parent().isValid() || index.column() != 0) {
        qWarning() << index.row() << "row doesn't exist";
        return QVariant();
    }
    const QString &name = names[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        // Shown with the sign, as "@here", while MentionNameRole gives the bare "here".
        return QStringLiteral("@") + name;
    case MentionNameRole:
        return name;
    case SpecialMentionRole:
        return true;
    default:
        return QVariant();
    }
}
