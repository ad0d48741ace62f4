// The conversation pages of the window, one per open conversation and keyed by its bare JID,
// in step with the rows of the session's tab model: which one is current, and closing them.
#include "zindle/qtwidget/ZinMainWindow.h"

#include "zindle/common/ServerConnection.h"
#include "zindle/common/roomnrostermodels/RoomListModel.h"
#include "zindle/common/roomnrostermodels/TabModel.h"
#include "zindle/qtwidget/Lobby.h"
#include "zindle/qtwidget/tabcontent/TabContent.h"
#include "zindle/qtwidget/tabcontent/ZinWebView.h"

#include <QMessageBox>
#include <QShortcut>
#include <QStackedWidget>
#include <QtDebug>

namespace {

// Stands in for a JID where the lobby is meant. onChannelActivated compares with it before any
// page lookup and shows m_lobby directly.
const QString lobbyKey = QStringLiteral("lobby");

} // namespace

void ZinMainWindow::addConversationPage(QWidget *page)
{
    m_pages->addWidget(page);
    registerPage(page);
}

// The object name must be set before this call and stay the same for the page's life, because
// onTabRemoved removes the entry under the name the page has when it is destroyed.
void ZinMainWindow::registerPage(QWidget *page)
{
    m_tabs.insert(page->objectName(), page);
    connect(page, &QObject::destroyed, this, &ZinMainWindow::onTabRemoved);
}

// Makes a conversation current, opening it first if it has no page. The stacked page changes
// first, then the tab model, and the model's row is announced last.
void ZinMainWindow::onChannelActivated(const QString &jid)
{
    qDebug() << "trying to join" << jid;
    if (!m_connection || jid.isEmpty())
        return;
    m_focusReturnTimer->start();
    TabModel *tabs = m_connection->tabModel();
    int row;
    if (jid == lobbyKey) {
        m_pages->setCurrentWidget(m_lobby);
        row = tabs->setCurrentConversation(lobbyKey);
    } else {
        if (!m_tabs.value(jid)) {
            // The ban on one-to-one chats is tested only when a new page would be needed, so a
            // chat that is already open can still be selected.
            if (m_connection->isRoomJid(jid)) {
                createChatView(m_connection->roomList()->joinRoom(jid));
            } else if (!ServerConnection::serviceFeatures().oneToOneChat) {
                QMessageBox::information(this, tr("One to one chats are not allowed"),
                                         tr("Your administrator has turned off one to one chatting."));
                return;
            } else {
                m_connection->startOneToOne(jid);
            }
        }
        // Looked up again because startOneToOne returns no page: it gets here through
        // oneToOneStarted. If none was registered by now, the current conversation stays as it is.
        QWidget *page = m_tabs.value(jid);
        if (!page)
            return;
        m_pages->setCurrentWidget(page);
        row = tabs->setCurrentConversation(jid);
    }
    emit setCurrentRoom(row);
}

void ZinMainWindow::onFocusedJid(const QString &jid)
{
    qDebug() << "Focusing on" << jid;
    // Unlike onChannelActivated, this never opens a conversation by itself.
    if (m_tabs.value(jid))
        onChannelActivated(jid);
    else
        qWarning() << "Cannot focus on" << jid << "probably because we don't autojoin 1:1 conversations yet";
}

void ZinMainWindow::onChannelShortcut()
{
    auto *shortcut = qobject_cast<QShortcut *>(sender());
    if (!shortcut)
        return;
    const int key = shortcut->key()[0];
    // Taking the modifier and the code of key 0 away leaves the digit: Alt+3 gives 3, which
    // selects row 2. Results outside 1 to 9 are ignored.
    int n = (key & Qt::AltModifier) ? key - (Qt::ALT + Qt::Key_0) : key - (Qt::CTRL + Qt::Key_0);
    if (n < 1 || n > 9)
        return;
    // 9 means the last row, not the ninth: with 12 rows n becomes 12 and row 11 is selected.
    // Without a session it stays 9.
    if (n == 9 && m_connection)
        n = m_connection->tabModel()->rowCount();
    qDebug() << "found row" << n;
    emit setCurrentRoom(n - 1);
}

void ZinMainWindow::closeChannel(const QString &jid)
{
    const QPointer<QWidget> page = m_tabs.value(jid);
    if (!page || !m_connection)
        return;
    TabModel *tabs = m_connection->tabModel();
    // The row goes before the list is saved, so that the closed conversation is not among the rows
    // at that moment.
    tabs->removeConversation(page);
    // The service keeps the list of conversations to open at the next sign-in.
    if (qobject_cast<TabContent *>(page))
        tabs->saveAutoJoins();
    // Deferred because the request can come from a signal of this very page, which must survive
    // until its emission has ended. The entry in m_tabs goes later, through destroyed.
    page->deleteLater();
}

void ZinMainWindow::closeCurrentChannel()
{
    qDebug() << "closeCurrentChannel";
    QWidget *page = m_pages->currentWidget();
    // Conversations take the full path with row and saved list. The lobby matches neither branch
    // and so cannot be closed.
    if (auto *conversationPage = qobject_cast<TabContent *>(page))
        closeChannel(conversationPage->jid());
    else if (page && page != m_lobby)
        page->deleteLater(); // the search page, whose row goes with it
}

// destroyed is emitted from the QObject destructor, when the widget part is already gone. Only
// QObject members such as the name may be used here; a cast to a page type would fail.
void ZinMainWindow::onTabRemoved(QObject *page)
{
    qDebug() << "hello" << page->objectName() << m_tabs.size();
    m_tabs.remove(page->objectName());
}

void ZinMainWindow::saveCurrentChatPage()
{
    // Does nothing while the current page is not a TabContent.
    if (auto *page = qobject_cast<TabContent *>(m_pages->currentWidget()))
        page->webView()->saveWebPage();
}

void ZinMainWindow::reloadCurrentChatPage()
{
    if (auto *page = qobject_cast<TabContent *>(m_pages->currentWidget()))
        page->webView()->reloadPage();
}
