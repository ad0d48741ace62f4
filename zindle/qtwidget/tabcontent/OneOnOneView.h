// The tab page of a one-to-one chat: the conversation widget under the toolbar, and the
// sidebar whose first page is the peer's profile with the call buttons. Refuses calls to an
// offline peer, raises its own toasts through the window, and says when the chat's initial
// history has arrived.
#pragma once

#include "zindle/qtwidget/tabcontent/OneToOneSidebar.h"
#include "zindle/qtwidget/tabcontent/TabContent.h"

#include <QPointer>

class OneToOne;
class ServerConnection;
class Sidebar;

class OneOnOneView : public TabContent
{
    Q_OBJECT

public:
    OneOnOneView(OneToOne *conversation, ServerConnection *connection);

    QString tabId() const override;
    void onMessageNotification(const QString &from, const QString &message, bool fineToShowNotification) override;

    // Places the call, or shows why not when the peer is offline.
    void requestCall(CallNotificationWindow::Result request);
    const OneToOneSidebar &profileForm() const { return m_ui; }
    Sidebar *sidebar() const { return m_sidebar; }

signals:
    void initialBacklogReceived();

public slots:
    bool isInitialBacklogReceived() const;
    void onMessageReceivedInHtml(const QString &html);

private slots:
    void setupProfileWidget();
    void updateSidebarPresence();
    void onLinkActivated(const QString &url);

private:
    void setupCallButtons(ServerConnection *connection);
    void wireConversation();

    QPointer<OneToOne> m_oneToOne;
    QPointer<ServerConnection> m_connection;
    OneToOneSidebar m_ui;
    Sidebar *m_sidebar;
    bool m_emailLinkConnected = false;
};
