// Building the pages of rooms and one-to-one chats, restoring the session's auto-join list as
// pages, and what the pages ask of the window: toasts for room messages, mentions opened,
// and one sidebar width for all.
#include "zindle/qtwidget/ZinMainWindow.h"

#include "zindle/qtwidget/CallManager.h"
#include "zindle/common/ServerConnection.h"
#include "zindle/common/conversations/ChatRoom.h"
#include "zindle/common/conversations/OneToOne.h"
#include "zindle/common/roomnrostermodels/RoomListModel.h"
#include "zindle/common/roomnrostermodels/RosterModel.h"
#include "zindle/qtwidget/OSDManager.h"
#include "zindle/qtwidget/PresenceWidget.h"
#include "zindle/qtwidget/tabcontent/ChatView.h"
#include "zindle/qtwidget/tabcontent/OneOnOneView.h"
#include "zindle/qtwidget/tabcontent/SearchResultsView.h"
#include "zindle/qtwidget/tabcontent/SearchTabOpener.h"

#include <QAction>
#include <QMessageBox>
#include <QStackedWidget>
#include <QtDebug>

// Entries whose JID already has a page are left alone, so the list may be restored more than once
// without doubling pages. A room is joined and gets its page here. A one-to-one entry only asks
// the connection to start the chat, and its page is built in oneToOneStarted when the connection
// announces it.
void ZinMainWindow::restoreAutoJoins()
{
    for (const ChannelEntry &entry : m_connection->autoJoinChans()) {
        qDebug() << "creating room autojoin:" << entry.jid << entry.name << entry.privacy << entry.isRoom;
        if (m_tabs.value(entry.jid)) {
            if (entry.isRoom)
                qDebug() << "chatview already exists";
        } else if (entry.isRoom) {
            // The archived flag is set before createChatView, so the ChatView is constructed from
            // a room that already carries it.
            ChatRoom *room = m_connection->joinRoom(entry.jid, entry.name, ZinDiscoveryItem::Privacy(entry.privacy));
            room->setArchived(entry.archived);
            createChatView(room);
        } else {
            m_connection->startOneToOne(entry.jid);
        }
    }
}

// Returns null without a session or a room. The page is added and registered but not made current;
// onChannelActivated does that by looking it up under its JID.
ChatView *ZinMainWindow::createChatView(ChatRoom *room)
{
    if (!m_connection || !room)
        return nullptr;
    auto *page = new ChatView(room, m_connection, m_pages);
    // The name must be set before wirePage, because registerPage takes the object name as the key
    // in m_tabs.
    page->setObjectName(room->jid());
    page->addToolbarButtons(this);
    // onMessageReceived finds its page through sender(), so the page itself has to be the emitter.
    // Relaying the signal through another object would make that slot return early.
    connect(page, &ChatView::messageReceived, this, &ZinMainWindow::onMessageReceived);
    connect(page, &ChatView::oneToOneInitiated, this, &ZinMainWindow::onChannelActivated);
    connect(page, &ChatView::participantCallRequested, m_callManager, &CallManager::placeCall);
    connect(page, &TabContent::callRequested, m_callManager, &CallManager::joinGroupVideo);
    wirePage(page);
    return page;
}

// A second announcement for a JID that already has a page is ignored, so a conversation keeps one
// page. Unlike createChatView, this also emits tabAdded once the page is registered.
void ZinMainWindow::oneToOneStarted(OneToOne *conversation)
{
    const QString jid = conversation->jid();
    qDebug() << "blah new 1:1" << jid;
    if (m_tabs.value(jid) || !m_connection)
        return;
    auto *page = new OneOnOneView(conversation, m_connection);
    page->setObjectName(jid);
    page->addToolbarButtons(this);
    connect(page, &TabContent::callRequested, m_callManager, &CallManager::placeCall);
    wirePage(page);
    emit tabAdded(page);
}

void ZinMainWindow::createSearchView(const QUrl &url)
{
    if (!m_connection)
        return;
    if (!m_searchTabs)
        m_searchTabs = new SearchTabOpener(m_pages, m_connection->tabModel());
    // Has to be read before open(), after which the view exists either way. It limits registerPage
    // to the first opening, as a second call would connect the view's destroyed signal again.
    const bool made = !m_searchTabs->view();
    SearchResultsView *view = m_searchTabs->open(url, m_connection->httpApi());
    if (made)
        registerPage(view);
}

// The wiring shared by room and one-to-one pages. Call it once for a page, after its object name
// is set, since it ends by registering the page.
void ZinMainWindow::wirePage(TabContent *page)
{
    connect(page, &TabContent::openSearchView, this, &ZinMainWindow::createSearchView);
    connect(page, &TabContent::partSlashCommand, this, &ZinMainWindow::closeChannel);
    connect(page, &TabContent::statusSlashCommand, m_presence, &PresenceWidget::statusChange);
    connect(page, &QSplitter::splitterMoved, this, &ZinMainWindow::rosterSidebarResized);
    addConversationPage(page);
}

// Dragging the sidebar on one page puts the first splitter handle of each conversation page at the
// same position. A drag to 240 with three such pages moves all three to 240, the dragged one
// included, where it already stands.
void ZinMainWindow::rosterSidebarResized(int pos, int index)
{
    Q_UNUSED(index)
    qDebug() << "rosterSidebarResized" << pos << m_pages->count();
    for (int i = 0; i < m_pages->count(); ++i) {
        auto *page = qobject_cast<TabContent *>(m_pages->widget(i));
        if (!page) {
            qDebug() << "what is this" << m_pages->widget(i);
            continue;
        }
        // QSplitter emits splitterMoved for moves made by code too. With the connection left in
        // place, each move here would enter this slot again and start another round over the
        // pages.
        disconnect(page, &QSplitter::splitterMoved, this, &ZinMainWindow::rosterSidebarResized);
        page->moveSplitter(pos, 1);
        connect(page, &QSplitter::splitterMoved, this, &ZinMainWindow::rosterSidebarResized);
    }
}

// Does nothing when the JID has no page or its page is not a ChatView. Without a session the room
// counts as not archived.
void ZinMainWindow::onRoomChanged(const QString &jid)
{
    auto *page = qobject_cast<ChatView *>(m_tabs.value(jid));
    if (!page)
        return;
    page->refreshAdminStatus();
    const bool archived = m_connection && m_connection->roomList()->roomValue(jid, RoomListModel::ArchivedRole).toBool();
    if (page->room() && page->room()->isArchived() != archived)
        page->setRoomArchived(archived);
    // The window has one archive action for all rooms, so only a change to the room on screen may
    // alter its text.
    if (page == m_pages->currentWidget())
        m_archiveAction->setText(archived ? tr("Un&archive") : tr("&Archive"));
}

void ZinMainWindow::onRoomRequestRefused(const QString &jid, const QString &errorText)
{
    qDebug() << "room request refused for" << jid;
    // open() returns at once, so the box has to live on the heap and delete itself on close. Plain
    // text keeps any markup in errorText from being rendered.
    auto *box = new QMessageBox(QMessageBox::Warning, tr("Room not changed"), errorText, QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("roomRequestRefusedBox"));
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void ZinMainWindow::onMentionNameClicked(const QString &mentionName)
{
    // A name that resolves to an empty JID ends here without effect, because onChannelActivated
    // ignores an empty one.
    onChannelActivated(RosterModel::jidForMention(mentionName));
}

void ZinMainWindow::onMessageReceived(const QString &user, const QString &message, bool fineToShowNotification)
{
    auto *page = qobject_cast<ChatView *>(sender());
    if (!page)
        return;
    // A toast needs the message's permission and a user who is not looking at the page. With the
    // page current and the window active nothing is shown; with the page current but the window
    // inactive, or another page current, the toast appears and the taskbar flashes.
    if (fineToShowNotification && (page != m_pages->currentWidget() || !isActiveWindow())) {
        qDebug() << "showing OSD" << isActiveWindow();
        m_osd->show(page->jid(), user, message, QImage(), page->roomOsdTag());
        flashTaskbar();
    } else {
        qDebug() << "not showing OSD" << windowState() << isActiveWindow() << fineToShowNotification;
    }
}

bool ZinMainWindow::isForegroundWindow() const
{
    return isActiveWindow();
}

void ZinMainWindow::showNotification(const QString &jid, const QString &title, const QString &message,
                                     const QImage &image, int tag)
{
    // Unlike onMessageReceived, this shows the toast whatever page is current and does not flash
    // the taskbar.
    m_osd->show(jid, title, message, image, unsigned(tag));
}
