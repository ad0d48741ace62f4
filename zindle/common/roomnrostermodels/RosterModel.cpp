#include "zindle/common/roomnrostermodels/RosterModel.h"

#include "zindle/xmpp/ZinRosterManager.h"

#include <QXmppRosterManager.h>

RosterModel::RosterModel(QXmppRosterManager *rosterManager, ZinRosterManager *serviceRoster)
    : QAbstractListModel(rosterManager)
{
    connect(rosterManager, &QXmppRosterManager::rosterReceived, this, &RosterModel::resetRoster);
    connect(rosterManager, &QXmppRosterManager::itemRemoved, this, &RosterModel::userDeactivated);
    connect(serviceRoster, &ZinRosterManager::presenceChanged, this, &RosterModel::presenceChanged);
}

int RosterModel::rowCount(const QModelIndex &) const
{
    return 0;
}

QVariant RosterModel::data(const QModelIndex &, int) const
{
    return QVariant();
}

void RosterModel::clear()
{
}

void RosterModel::resetRoster()
{
    emit rosterReceived();
}
