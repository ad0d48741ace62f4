// A list of people: a room's participants (with a context menu to open a chat, call or
// remove someone) or the lobby's directory. Resting the pointer on a person shows a profile
// card.
#pragma once

#include "zindle/common/CallNotificationWindow.h"

#include <QListView>
#include <QPointer>
#include "zindle/qtwidget/tabcontent/ProfileToolTip.h"

class ProfileManager;

class RosterListView : public QListView
{
    Q_OBJECT

public:
    enum Mode { PlainList = 0, Participants = 1 };

    RosterListView(int mode, bool isAdmin);

    ProfileManager *profileManager = nullptr;
    ProfileToolTip *toolTip() const { return m_toolTip; }

public slots:
    void onUpdateAdminStatus(bool status) { m_isAdmin = status; }

signals:
    void kickUser(const QString &jid);
    // A one-to-one call to the person's bare JID.
    void callRequested(const QString &jid, CallNotificationWindow::Result request);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    QPointer<ProfileToolTip> m_toolTip;
    bool m_isAdmin;
    const int m_mode;
};
