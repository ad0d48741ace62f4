/*
 * Joins one conversation object to its page, its profile sidebar and its call buttons. The
 * constructor fills the form first, then connects the conversation's signals, and only then gives
 * it the view. Messages flow from the conversation to the web view, while requests for older
 * history flow back. Profile and presence changes refresh the sidebar labels. The conversation is
 * held through a guarded pointer, so methods that run later check it before use.
 */
#include "zindle/qtwidget/tabcontent/OneOnOneView.h"

#include "zindle/common/ServerConnection.h"
#include "zindle/common/Utils.h"
#include "zindle/common/conversations/OneToOne.h"
#include "zindle/qtwidget/tabcontent/LinkMarkup.h"
#include "zindle/qtwidget/tabcontent/Sidebar.h"
#include "zindle/qtwidget/tabcontent/TabHost.h"
#include "zindle/qtwidget/tabcontent/ZinWebView.h"

#include <QBoxLayout>
#include <QDebug>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

namespace {
const QString emailLinkStyle = QStringLiteral("color: #105CB6;");
}

OneOnOneView::OneOnOneView(OneToOne *conversation, ServerConnection *connection)
    : TabContent(conversation->jid(), connection->wwwHost())
    , m_oneToOne(conversation)
    , m_connection(connection)
{
    setObjectName(QStringLiteral("1:1View ") + jid());
    // The view owns the conversation from here on: deleting the tab deletes it too.
    conversation->setParent(this);
    webView()->setConversation(conversation);

    auto *profilePage = new QWidget;
    m_ui.setupUi(profilePage);
    // The peer chooses these texts: never let them lay out markup.
    for (QLabel *label : {m_ui.fullName, m_ui.title, m_ui.presenceLabel})
        label->setTextFormat(Qt::PlainText);
    m_sidebar = new Sidebar(this, connection->sidebarModels(), jid());
    m_sidebar->enableActiveMode(profilePage, tr("Profile"));
    setupCallButtons(connection);

    if (auto *layout = qobject_cast<QBoxLayout *>(toolbar()->layout()))
        layout->insertStretch(0);
    addWidget(createChatPane());
    addWidget(m_sidebar);
    // The indexes follow the order of the addWidget calls above: 0 is the chat pane, 1 the
    // sidebar.
    setCollapsible(0, false);
    setCollapsible(1, false);

    // Connected before the first fill, so a profile that is not valid yet fills the page when it
    // arrives.
    connect(conversation, &OneToOne::profileRetrieved, this, &OneOnOneView::setupProfileWidget);
    setupProfileWidget();

    wireConversation();
    // Comes last, so that whatever the conversation emits from here on finds its receivers
    // connected.
    conversation->setView(this);
}

void OneOnOneView::setupCallButtons(ServerConnection *connection)
{
    // One cannot call oneself: in a chat with one's own account the buttons are hidden and stay
    // unconnected.
    if (connection->isMe(jid())) {
        m_ui.audioButton->hide();
        m_ui.videoButton->hide();
        return;
    }
    m_ui.audioButton->setObjectName(QStringLiteral("start_audio"));
    m_ui.videoButton->setObjectName(QStringLiteral("start_video"));
    connect(m_ui.videoButton, &QPushButton::clicked, this, [this] {
        qDebug() << "calling" << jid();
        requestCall(CallNotificationWindow::AcceptVideo);
    });
    connect(m_ui.audioButton, &QPushButton::clicked, this, [this] {
        qDebug() << "calling" << jid();
        requestCall(CallNotificationWindow::AcceptAudio);
    });
}

void OneOnOneView::wireConversation()
{
    OneToOne *conversation = m_oneToOne;
    ZinWebView *page = webView();
    connect(page, &ZinWebView::moreBacklogRequested, conversation, &OneToOne::retrieveMoreBacklog);
    connect(conversation, &OneToOne::refreshSidebar, m_sidebar, &Sidebar::updateSidebars);
    connect(conversation, &OneToOne::appendMessage, this, &OneOnOneView::onMessageReceivedInHtml);
    connect(conversation, &OneToOne::prependMessage, page, &ZinWebView::onPrependMessage);
    connect(conversation, &OneToOne::updateMessage, page, &ZinWebView::onUpdateMessage);
    // Works the other way round from the ownership: if the conversation is deleted first, the tab
    // follows once control is back in the event loop.
    connect(conversation, &QObject::destroyed, this, &QObject::deleteLater);
    connect(conversation, &OneToOne::presenceChanged, this, &OneOnOneView::updateSidebarPresence);
    connect(conversation, &OneToOne::clearBacklog, page, &ZinWebView::clearBacklog);
    connect(conversation, &OneToOne::initialBacklogReceived, this, &OneOnOneView::initialBacklogReceived);
}

QString OneOnOneView::tabId() const
{
    // A conversation with web id 42 gives "uid-42"; once the conversation is gone the id becomes
    // "uid-0".
    return QStringLiteral("uid-") + QString::number(m_oneToOne ? m_oneToOne->webId() : 0);
}

void OneOnOneView::requestCall(CallNotificationWindow::Result request)
{
    if (!m_oneToOne)
        return;
    // Status 0 means offline; any other status lets the call through.
    if (m_oneToOne->presenceStatus() != 0) {
        emit callRequested(jid(), request);
        return;
    }
    auto *box = new QMessageBox(QMessageBox::NoIcon, tr("Call not possible"),
                                tr("%1 is currently offline.").arg(m_oneToOne->name()), QMessageBox::Ok);
    box->setTextFormat(Qt::PlainText);
    // show() returns at once, so the box has to outlive this method; a click on its button deletes
    // it.
    connect(box, &QMessageBox::buttonClicked, box, &QObject::deleteLater);
    box->show();
    box->raise();
    box->activateWindow();
}

void OneOnOneView::setupProfileWidget()
{
    const Profile profile = m_oneToOne ? m_oneToOne->profile() : Profile();
    // Without a valid profile this call leaves the page as it is, presence included.
    if (!profile.isValid()) {
        qDebug() << "invalid profile";
        return;
    }
    m_ui.profileImage->setPixmap(QPixmap::fromImage(profile.photo()));
    m_ui.fullName->setText(profile.name());
    m_ui.title->setText(profile.title());
    const QString email = profile.email();
    // Only a bare address becomes a mail link; anything else is shown as text.
    if (isPlainEmailAddress(email)) {
        m_ui.email->setTextFormat(Qt::RichText);
        m_ui.email->setText(anchorHtml(QStringLiteral("mailto:") + email, email, emailLinkStyle));
    } else {
        m_ui.email->setTextFormat(Qt::PlainText);
        m_ui.email->setText(email);
    }
    // This method runs again for each retrieved profile, and a repeated connect would make one
    // click call the slot several times.
    if (!m_emailLinkConnected) {
        connect(m_ui.email, &QLabel::linkActivated, this, &OneOnOneView::onLinkActivated);
        m_emailLinkConnected = true;
    }
    updateSidebarPresence();
}

void OneOnOneView::updateSidebarPresence()
{
    if (!m_oneToOne)
        return;
    const int status = m_oneToOne->presenceStatus();
    m_ui.presenceImage->setPixmap(Utils::presencePixmaps().value(status));
    const QString statusText = m_oneToOne->statusText();
    // The peer's own status text wins; the general name of the presence fills in when it is empty.
    m_ui.presenceLabel->setText(statusText.isEmpty() ? Utils::presenceNames().value(status) : statusText);
}

void OneOnOneView::onLinkActivated(const QString &url)
{
    Utils::encodedUrlString(QUrl(url));
}

void OneOnOneView::onMessageReceivedInHtml(const QString &html)
{
    webView()->onAppendMessage(html);
}

bool OneOnOneView::isInitialBacklogReceived() const
{
    return m_oneToOne && m_oneToOne->initialBacklogDone();
}

void OneOnOneView::onMessageNotification(const QString &from, const QString &message, bool fineToShowNotification)
{
    qDebug() << "one-to-one notification from" << from;
    TabHost *host = TabHost::of(this);
    if (!m_oneToOne || !host)
        return;
    // Only a chat that is really in view needs no toast: a visible tab in a background window can
    // still raise one, and so can a hidden tab in the foreground window.
    if (host->isForegroundWindow() && isVisible())
        return;
    if (!fineToShowNotification)
        return;
    const Profile profile = m_oneToOne->profile();
    const QImage image = profile.isValid() ? profile.photo() : QImage();
    host->showNotification(m_oneToOne->jid(), m_oneToOne->name(), message, image, m_oneToOne->sequenceNumber());
    host->flashTaskbar();
}
