// One conversation of the session's auto-join list: a room, or a one-to-one chat (jid only).
#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

struct ChannelEntry {
    QString id;    // the service's room id
    QString name;
    QString jid;
    int privacy = 0; // 1 public, 2 private; rooms only
    bool isRoom = false;
    bool archived = false;
};

using ChannelList = QList<ChannelEntry>;
Q_DECLARE_METATYPE(ChannelList)
