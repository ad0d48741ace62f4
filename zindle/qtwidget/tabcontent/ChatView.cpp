/*
 * Ties one room to its tab: the constructor builds the sidebar, completion, toolbar and the two
 * panes, then wires the room's signals to the page, sidebar and topic widget. After that the room
 * drives the display, while user actions go back to it as calls or out of the view as signals. The
 * view is the room's parent, yet the room and the connection are held in QPointers, so most later
 * methods test them and fall back to an empty or zero result. The guest link and the admin status
 * can change at any time and update the existing widgets.
 */
#include "zindle/qtwidget/tabcontent/ChatView.h"

#include "zindle/common/ServerConnection.h"
#include "zindle/common/conversations/ChatRoom.h"
#include "zindle/common/roomnrostermodels/AutoCompleteSortProxyModel.h"
#include "zindle/common/roomnrostermodels/ParticipantsModel.h"
#include "zindle/common/roomnrostermodels/RosterModel.h"
#include "zindle/common/roomnrostermodels/UserRoles.h"
#include "zindle/common/Utils.h"
#include "zindle/qtwidget/tabcontent/ChatInput/NickCompleter.h"
#include "zindle/qtwidget/tabcontent/LinkMarkup.h"
#include "zindle/qtwidget/tabcontent/RosterListView.h"
#include "zindle/qtwidget/tabcontent/Sidebar.h"
#include "zindle/qtwidget/tabcontent/TabHost.h"
#include "zindle/qtwidget/tabcontent/TopicWidget.h"
#include "zindle/qtwidget/tabcontent/ZinWebView.h"

#include <QAction>
#include <QCheckBox>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QXmppUtils.h>

ChatView::ChatView(ChatRoom *room, ServerConnection *connection, QWidget *parent)
    : TabContent(room->jid(), connection->wwwHost())
    , m_room(room)
    , m_connection(connection)
    , m_topicWidget(new TopicWidget(this, room))
    , m_people(connection->roster())
    , m_rightLayout(new QVBoxLayout)
    , m_roomCompleter(new NickCompleter(this, parent))
{
    setParent(parent);
    setObjectName(QStringLiteral("ChatView-") + room->jid());
    // The room is deleted with this view. The destructor body runs before children are deleted, so
    // it can still call the room.
    room->setParent(this);

    // The sidebar must exist before buildSidebarContent fills it and createRightPane lays it out.
    m_sidebar = new Sidebar(this, connection->sidebarModels(), room->jid());
    buildSidebarContent();
    webView()->setConversation(room);
    setupCompletion();

    toolbar()->layout()->addWidget(m_topicWidget);
    toolbar()->setSizePolicy(m_topicWidget->sizePolicy());
    toolbar()->resize(m_topicWidget->sizeHint());
    m_topicWidget->setTopic(room->topic());

    // The positions given to setCollapsible follow this order: 0 is the chat pane, 1 the right
    // pane.
    addWidget(createChatPane());
    addWidget(createRightPane());
    setCollapsible(0, false);
    setCollapsible(1, false);
    toolbar()->adjustSize();

    wireRoom();
    room->setView(this);
    // Shows the link the room already has; later ones arrive by guestUrlChanged. It has to follow
    // createRightPane, which makes the guest switch and puts the sidebar in the layout above the
    // notice.
    updateGuestUrlNotice(room->guestUrl());
}

ChatView::~ChatView()
{
    if (m_room)
        m_room->releaseMucRoom();
}

void ChatView::setupCompletion()
{
    ParticipantsModel *participants = m_room->participants();
    // Only members of a private room are offered; in other rooms everybody of the group is.
    if (m_room->privacy() == ZinDiscoveryItem::Private) {
        // The page's input and m_roomCompleter each get a proxy of their own over the same
        // participants.
        webView()->setupNickCompleter(AutoCompleteSortProxyModel::create(this, participants));
        m_roomCompleter->setModel(AutoCompleteSortProxyModel::create(parentWidget(), participants));
    } else {
        webView()->setupNickCompleter(m_people->mentionCompletionModel());
        m_roomCompleter->setModel(m_people->rosterCompletionModel());
    }
    // Set for both kinds of room: Tab goes through the participants even where the popup offers
    // the whole group.
    webView()->setCompleterParticipants(participants);
    m_roomCompleter->setParticipants(participants);
}

QWidget *ChatView::createRightPane()
{
    auto *pane = new QWidget;
    pane->setObjectName(QStringLiteral("ChatViewRightWidget"));
    m_rightLayout->setContentsMargins(0, 0, 0, 0);
    m_rightLayout->addWidget(m_sidebar);
    m_rightLayout->setSpacing(0);
    // A feature that is off leaves its widget pointer null, which is why later code tests
    // m_guestAccessCheckBox before using it.
    const ServiceFeatures features = ServerConnection::serviceFeatures();
    if (features.groupVideo) {
        m_joinVideoButton = new QPushButton(tr("Join Video Room"));
        connect(m_joinVideoButton, &QPushButton::clicked, this,
                [this] { emit callRequested(jid(), CallNotificationWindow::AcceptVideo); });
        m_rightLayout->addWidget(m_joinVideoButton);
    }
    if (features.guestAccess) {
        m_guestAccessCheckBox = new QCheckBox;
        m_guestAccessCheckBox->setEnabled(m_room->isRoomAdmin());
        connect(m_guestAccessCheckBox, &QCheckBox::clicked, this, &ChatView::onGuestAccessChanged);
        m_rightLayout->addWidget(m_guestAccessCheckBox);
    }
    // Installing the layout makes the pane the parent of the widgets added to it so far.
    pane->setLayout(m_rightLayout);
    return pane;
}

void ChatView::wireRoom()
{
    ChatRoom *room = m_room;
    ZinWebView *page = webView();
    connect(room, &ChatRoom::appendMessage, page, &ZinWebView::onAppendMessage);
    connect(room, &ChatRoom::prependMessage, page, &ZinWebView::onPrependMessage);
    connect(room, &ChatRoom::updateMessage, page, &ZinWebView::onUpdateMessage);
    connect(room, &ChatRoom::appendInfoMessage, page, &ZinWebView::onAppendInfoMessage);
    connect(room, &ChatRoom::clearBacklog, page, &ZinWebView::clearBacklog);
    connect(room, &ChatRoom::refreshSidebar, m_sidebar, &Sidebar::updateSidebars);
    connect(room, &ChatRoom::guestUrlChanged, this, &ChatView::updateGuestUrlNotice);
    connect(room, &ChatRoom::topicChanged, m_topicWidget, &TopicWidget::setTopic);
    // If the room goes first, the tab follows, but only once control is back in the event loop.
    // Until then m_room is null and the methods here can still be called.
    connect(room, &QObject::destroyed, this, &QObject::deleteLater);
    connect(page, &ZinWebView::moreBacklogRequested, room, &ChatRoom::retrieveMoreBacklog);
    // A topic typed as a slash command and one edited in the toolbar both end in the room's
    // setTopic; the toolbar text follows topicChanged.
    connect(page, &ZinWebView::topicSlashCommand, room, &ChatRoom::setTopic);
    connect(m_topicWidget, &TopicWidget::userChangedTopic, room, &ChatRoom::setTopic);
}

void ChatView::buildSidebarContent()
{
    if (!m_room)
        return;
    // An archived room gets no people list, so this ends before one is made.
    if (m_room->isArchived()) {
        m_sidebar->enableArchivedMode();
        return;
    }
    if (!m_connection)
        return;
    // The list starts with the admin right of this moment; later changes reach it through
    // updateAdminStatus.
    auto *people = new RosterListView(RosterListView::Participants, m_room->isRoomAdmin());
    people->profileManager = m_connection->profiles();
    people->setObjectName(QStringLiteral("ChatParticipantsView"));
    people->setEditTriggers(QAbstractItemView::NoEditTriggers);
    people->setModel(m_room->participants());
    connect(this, &ChatView::updateAdminStatus, people, &RosterListView::onUpdateAdminStatus);
    connect(people, &QAbstractItemView::activated, this, &ChatView::onParticipantActivated);
    connect(people, &RosterListView::kickUser, m_room, &ChatRoom::kickUser);
    connect(people, &RosterListView::callRequested, this, &ChatView::participantCallRequested);
    m_peopleList = people;
    m_sidebar->enableActiveMode(people, tr("People"));
}

void ChatView::addToolbarButtons(TabHost *host)
{
    // Without a host or a room menu the button is left out, but the base class still gets its
    // turn.
    QAction *roomMenu = host ? host->roomMenuAction() : nullptr;
    if (roomMenu) {
        auto *button = new QPushButton;
        button->setObjectName(QStringLiteral("roomActionButton"));
        button->setMenu(roomMenu->menu());
        toolbar()->layout()->addWidget(button);
    }
    TabContent::addToolbarButtons(host);
}

QString ChatView::tabId() const
{
    // For example "rid-42" for web id 42, and "rid-0" once the room is gone.
    return QStringLiteral("rid-") + QString::number(m_room ? m_room->webId() : 0);
}

void ChatView::onMessageNotification(const QString &from, const QString &message, bool fineToShowNotification)
{
    // The service names the sender by its user JID, a room by its occupant JID.
    QString sender = QXmppUtils::jidToResource(from);
    // An occupant JID such as "room@host/Ann" has already given "Ann". A bare "ann@host" has no
    // resource and is looked up by name, and if that finds nothing the JID itself is shown.
    if (sender.isEmpty() && m_connection)
        sender = m_connection->userJidsName(from);
    if (sender.isEmpty())
        sender = from;
    //: for notifications, %1 is the user, %2 is the chat room
    const QString title = tr("%1 - %2").arg(sender, m_room ? m_room->name() : QString());
    // For Ann in the room Support the title is "Ann - Support".
    emit messageReceived(title, message, fineToShowNotification);
}

void ChatView::editTopic()
{
    m_topicWidget->startEditingTopic();
}

void ChatView::setRoomArchived(bool archived)
{
    if (!m_room)
        return;
    // The state must be set first, because buildSidebarContent reads it from the room to choose
    // the sidebar's mode.
    m_room->setArchived(archived);
    buildSidebarContent();
}

void ChatView::refreshAdminStatus()
{
    if (!m_room)
        return;
    const bool isAdmin = m_room->isRoomAdmin();
    emit updateAdminStatus(isAdmin);
    if (m_guestAccessCheckBox)
        m_guestAccessCheckBox->setEnabled(isAdmin);
}

int ChatView::roomOsdTag() const
{
    return m_room ? m_room->sequenceNumber() : 0;
}

void ChatView::onParticipantActivated(const QModelIndex &index)
{
    emit oneToOneInitiated(index.data(UserJidRole).toString());
}

void ChatView::onGuestAccessChanged(bool enableGuestAccess)
{
    if (m_room)
        m_room->setGuestAccess(enableGuestAccess);
}

void ChatView::updateGuestUrlNotice(const QString &guestUrl)
{
    if (m_guestAccessCheckBox) {
        // setChecked does not emit clicked, the signal onGuestAccessChanged listens to, so showing
        // the room's state does not send it back to the room.
        m_guestAccessCheckBox->setChecked(!guestUrl.isEmpty());
        m_guestAccessCheckBox->setText(guestUrl.isEmpty() ? tr("Guest access is off") : tr("Guest access is on"));
    }
    if (!isWebAddress(guestUrl)) {
        if (!guestUrl.isEmpty())
            qDebug() << "not showing a guest link that is no web address";
        if (m_guestUrlNotice)
            m_guestUrlNotice->deleteLater();
        // Cleared at once, since deleteLater leaves the label alive for a while; a new link
        // arriving before then gets a fresh label instead of the dying one.
        m_guestUrlNotice = nullptr;
        return;
    }
    if (!m_guestUrlNotice) {
        m_guestUrlNotice = new QLabel;
        m_guestUrlNotice->setObjectName(QStringLiteral("GuestUrlNotice"));
        m_guestUrlNotice->setTextFormat(Qt::RichText);
        // Position 1 is just below the sidebar and above the video button and guest switch.
        m_rightLayout->insertWidget(1, m_guestUrlNotice);
        connect(m_guestUrlNotice, &QLabel::linkActivated, this, &Utils::launchUrlString);
    }
    m_guestUrlNotice->setText(QStringLiteral("<div align='center'>%1<br />%2</div>")
                                  .arg(tr("Anyone can access this room at"), anchorHtml(guestUrl, guestUrl)));
}
