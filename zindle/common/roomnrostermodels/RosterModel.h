// The people of the group: one row per bare JID of the roster. Lives on the client's roster
// manager.
#pragma once

#include <QAbstractListModel>

class QXmppRosterManager;
class ZinRosterManager;

class RosterModel : public QAbstractListModel
{
    Q_OBJECT

public:
    // rosterManager is the library's (and the parent); serviceRoster adds the service's fields.
    RosterModel(QXmppRosterManager *rosterManager, ZinRosterManager *serviceRoster);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    // Empties the model (the session went down).
    void clear();

signals:
    void presenceChanged(const QString &bareJid);
    void rosterReceived();
    void userDeactivated(const QString &jid);

private slots:
    void resetRoster();
};
