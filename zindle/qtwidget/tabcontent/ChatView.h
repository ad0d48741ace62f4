// The tab page of a room: the topic in the toolbar above the conversation widget, and on the
// right the sidebar with the people list, the room's guest link, the button that joins the
// room's group video and the guest-access switch. Turns the room's notifications into
// messageReceived for the window's toasts.
#pragma once

#include "zindle/qtwidget/tabcontent/TabContent.h"

#include <QPointer>
#include <QLabel>
#include "zindle/common/conversations/ChatRoom.h"

class QCheckBox;
class QModelIndex;
class QPushButton;
class QVBoxLayout;
class RosterListView;
class RosterModel;
class ServerConnection;
class Sidebar;
class TopicWidget;

class ChatView : public TabContent
{
    Q_OBJECT

public:
    ChatView(ChatRoom *room, ServerConnection *connection, QWidget *parent);
    ~ChatView() override;

    void addToolbarButtons(TabHost *host) override;
    QString tabId() const override;
    NickCompleter *nickCompleter() const override { return m_roomCompleter; }
    void onMessageNotification(const QString &from, const QString &message, bool fineToShowNotification) override;

    void editTopic();
    void setRoomArchived(bool archived);
    void refreshAdminStatus();
    // The room conversation's serial number, 0 when the room is gone.
    int roomOsdTag() const;

    ChatRoom *room() const { return m_room; }
    TopicWidget *topicWidget() const { return m_topicWidget; }
    Sidebar *sidebar() const { return m_sidebar; }
    // Null while the room is archived.
    RosterListView *peopleList() const { return m_peopleList; }
    QLabel *guestUrlNotice() const { return m_guestUrlNotice; }
    QCheckBox *guestAccessCheckBox() const { return m_guestAccessCheckBox; }
    QPushButton *joinVideoButton() const { return m_joinVideoButton; }

signals:
    // participant: the toast's title, "sender's name - room name".
    void messageReceived(const QString &participant, const QString &message, bool fineToShowNotification);
    void oneToOneInitiated(const QString &jid);
    void updateAdminStatus(bool status);
    // The people list's "Call": a one-to-one call to the participant's bare JID, not the
    // room's group video that callRequested asks for.
    void participantCallRequested(const QString &jid, CallNotificationWindow::Result request);

private slots:
    void onParticipantActivated(const QModelIndex &index);
    void onGuestAccessChanged(bool enableGuestAccess);
    void updateGuestUrlNotice(const QString &guestUrl);

private:
    void setupCompletion();
    QWidget *createRightPane();
    void wireRoom();
    void buildSidebarContent();

    QPointer<ChatRoom> m_room;
    QPointer<ServerConnection> m_connection;
    QPointer<QLabel> m_guestUrlNotice;
    QCheckBox *m_guestAccessCheckBox = nullptr;
    QPushButton *m_joinVideoButton = nullptr;
    TopicWidget *m_topicWidget;
    RosterModel *m_people;
    QVBoxLayout *m_rightLayout;
    NickCompleter *m_roomCompleter;
    Sidebar *m_sidebar = nullptr;
    QPointer<RosterListView> m_peopleList;
};
