// The service's start-up data for the signed-in account, read from the start-up result's
// "query" element. Absent elements read as empty.
#pragma once

#include "zindle/common/ServiceFeatures.h"

#include <QDomElement>
#include <QList>
#include <QString>

struct StartupResult {
    // One child of "preferences"/"autoJoin".
    struct AutoJoinEntry {
        QString jid;
        QString name;
        QString id;
        bool isPublic = false;
        bool archived = false;
    };

    QString fullName;
    // The name others mention the user by ("@" + it).
    QString mentionName;
    bool isAdmin = false;
    // A switch is on only when its text is "1"; a missing one is off.
    ServiceFeatures features;
    QDomElement token;
    QString applicationIdText;
    bool hasPlan = false;
    int planType = 0;
    QList<AutoJoinEntry> autoJoin;
    QDomElement preferences;
    QString chatToFocus;

    static StartupResult fromElement(const QDomElement &query);
};
