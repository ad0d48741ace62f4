// The people of the group: one row per bare JID of the roster, ordered by case-folded display
// name. Lives on the client's roster manager. Its static functions answer name, mention and
// presence questions about any bare JID for the whole client; they read the roster of the
// newest roster model and answer empty once that roster is gone.
#pragma once

#include "zindle/common/roomnrostermodels/SortedStringListModel.h"

#include <QDateTime>
#include <QPointer>

class AutoCompleteSortProxyModel;
class QXmppPresence;
class QXmppRosterManager;
class ZinRosterManager;

class RosterModel : public SortedStringListModel
{
    Q_OBJECT

public:
    // rosterManager is the library's (and the parent); serviceRoster adds the service's fields.
    RosterModel(QXmppRosterManager *rosterManager, ZinRosterManager *serviceRoster);

    QVariant data(const QModelIndex &index, int role) const override;
    QString mentionName(const QString &bareJid) const override;

    // Empties the model (the session went down).
    void clear();

    // The special mention names joined with the roster, for @-completion in rooms.
    AutoCompleteSortProxyModel *mentionCompletionModel() const { return m_mentionCompletionModel; }
    // The roster alone, for @-completion in one-to-one chats.
    AutoCompleteSortProxyModel *rosterCompletionModel() const { return m_rosterCompletionModel; }

    // The name in this model's own roster; nameForJid reads the newest model's.
    QString name(const QString &bareJid) const;
    static QString nameForJid(const QString &bareJid);
    static QString mentionNameForJid(const QString &bareJid);
    static QString jidForMention(const QString &mentionName);
    static QString statusText(const QString &bareJid);
    static QDateTime idleSince(const QString &bareJid);
    // The PresenceCode of one presence.
    static int statusForPresence(const QXmppPresence &presence);
    // The PresenceCode of a roster user: its presence, else its mobile client kind.
    static int availableStatus(const QString &bareJid);

signals:
    void presenceChanged(const QString &bareJid);
    void rosterReceived();
    void userDeactivated(const QString &jid);

protected:
    QString sortKey(const QString &bareJid) const override;

private slots:
    void resetRoster();

private:
    QXmppRosterManager *m_rosterManager; // our parent
    QPointer<ZinRosterManager> m_serviceRoster;
    AutoCompleteSortProxyModel *m_mentionCompletionModel;
    AutoCompleteSortProxyModel *m_rosterCompletionModel;

    static QPointer<ZinRosterManager> s_rosterManager;
};
