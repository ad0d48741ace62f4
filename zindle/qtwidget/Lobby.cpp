/*
 * Lays out a splitter with the QML room list and a web announcement strip on one side and a search
 * field over the people list on the other. The constructor builds the widgets without data;
 * setServerConnection() later puts name filters over the connection's rooms and roster and loads
 * the announcement. The search field drives both filters, and activations in either list leave as
 * signals of the lobby.
 */
#include "zindle/qtwidget/Lobby.h"

#include "zindle/common/NoFileNetworkAccessManager.h"
#include "zindle/common/ServerConnection.h"
#include "zindle/common/Utils.h"
#include "zindle/common/roomnrostermodels/NameFilter.h"
#include "zindle/common/roomnrostermodels/RoomListModel.h"
#include "zindle/common/roomnrostermodels/RosterModel.h"
#include "zindle/common/roomnrostermodels/UserRoles.h"
#include "zindle/qtwidget/QuickWindowContainer.h"
#include "zindle/qtwidget/ZinMainWindow.h"
#include "zindle/common/ZinTextHelper.h"
#include "zindle/qtwidget/tabcontent/RosterListView.h"
#include "zindle/qtwidget/tabcontent/WebView.h"

#include <QLabel>
#include <QLineEdit>
#include <QQmlContext>
#include <QSortFilterProxyModel>
#include <QStyle>
#include <QVBoxLayout>
#include <QWebPage>
#include <QWebSettings>
#include <QtDebug>

Lobby::Lobby(ZinMainWindow *mainWindow)
    : QSplitter(mainWindow), m_mainWindow(mainWindow), m_container(new QuickWindowContainer()),
      m_searchField(new QLineEdit()), m_peopleView(new RosterListView(RosterListView::PlainList, false))
{
    setObjectName(QStringLiteral("lobby"));
    setHandleWidth(0);
    placeSearchIcon();

    m_container->setObjectName(QStringLiteral("lobbyView"));
    // Context properties are set before the source, so the scene's bindings find these names while
    // it loads.
    m_container->rootContext()->setContextProperty(QStringLiteral("Lobby"), this);
    m_container->rootContext()->setContextProperty(QStringLiteral("ZinTextHelper"), ZinTextHelper::instance());
    m_container->setSource(QUrl(QStringLiteral("qrc:/qml/ChannelListView.qml")));

    addWidget(createRoomsPane());
    addWidget(createPeoplePane());
    // Indexes follow the order of the addWidget() calls: 0 is the rooms pane, 1 the people pane.
    // Neither can be dragged shut.
    setCollapsible(0, false);
    setCollapsible(1, false);
    refresh();

    m_peopleView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_peopleView->setObjectName(QStringLiteral("lobbyRoster"));
    qDebug() << "lobby splitter sizes" << sizes();

    connect(m_peopleView, &QListView::activated, this, &Lobby::onUserActivated);
    // Needs the scene's root item, so it has to follow setSource().
    connectRoomView();
    connect(m_searchField, &QLineEdit::textChanged, this, &Lobby::filterChanged);
}

// The layout made the container a child of the rooms pane. Deleting it here also takes it out of
// that parent, so it is not deleted twice.
Lobby::~Lobby()
{
    // The scene goes before the objects its context names.
    delete m_container;
}

void Lobby::placeSearchIcon()
{
    m_searchField->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    // As a child of the field, the icon is drawn over it and moves along with it.
    auto *icon = new QLabel(m_searchField);
    icon->setPixmap(QPixmap(QStringLiteral(":/icons/lobby_search.png")));
    icon->setStyleSheet(QStringLiteral("QLabel { border: none; padding: 0px; }"));
    const int frame = m_searchField->style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    const QSize iconSize = icon->sizeHint();
    // Centres the icon on a text line plus its frame, rounding up. With a font height of 16, a
    // frame of 2 and an icon 14 high, y is (16 + 4 - 14 + 1) / 2 + 1 = 4, and x is 4.
    icon->move(2 * frame, (fontMetrics().height() + 2 * frame - iconSize.height() + 1) / 2 + 1);
    // Typed text starts right of the magnifier.
    m_searchField->setStyleSheet(
        QStringLiteral("QLineEdit { padding-left: %1px; }").arg(iconSize.width() + frame + 1));
}

QWidget *Lobby::createPeoplePane()
{
    auto *pane = new QWidget();
    pane->setContentsMargins(0, 0, 0, 0);
    auto *layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_searchField);
    layout->addWidget(m_peopleView);
    // sizePolicy() returns a copy, so the changes count only once it is set back on the pane.
    QSizePolicy policy = pane->sizePolicy();
    policy.setHorizontalPolicy(QSizePolicy::Preferred);
    policy.setHorizontalStretch(0);
    pane->setSizePolicy(policy);
    return pane;
}

QWidget *Lobby::createRoomsPane()
{
    auto *pane = new QWidget();
    auto *layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Only the horizontal policy is replaced; the container keeps its vertical one.
    QSizePolicy policy(QSizePolicy::Expanding, m_container->sizePolicy().verticalPolicy());
    policy.setHorizontalStretch(5);
    m_container->setSizePolicy(policy);
    layout->addWidget(m_container);

    auto *frame = new QFrame();
    frame->setObjectName(QStringLiteral("lobbyAnnouncementFrame"));
    frame->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    frame->setFixedHeight(35);
    auto *frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    frameLayout->setSpacing(0);
    // setServerConnection() loads into this view without a null check, so the constructor must
    // have built this pane by then.
    m_announcement = new WebView();
    m_announcement->setObjectName(QStringLiteral("lobbyAnnouncement"));
    // The view does not follow a clicked link itself but emits linkClicked, so the announcement
    // stays in the strip.
    m_announcement->page()->setLinkDelegationPolicy(QWebPage::DelegateAllLinks);
    connect(m_announcement, &QWebView::linkClicked, this, &Utils::encodedUrlString);
    // These are the view's own settings, not the global ones, so the limits below apply to the
    // announcement alone.
    QWebSettings *settings = m_announcement->settings();
    settings->setAttribute(QWebSettings::JavascriptEnabled, false);
    settings->setAttribute(QWebSettings::PrivateBrowsingEnabled, true);
    settings->setAttribute(QWebSettings::NotificationsEnabled, false);
    settings->setThirdPartyCookiePolicy(QWebSettings::AlwaysBlockThirdPartyCookies);
    frameLayout->addWidget(m_announcement);
    layout->addWidget(frame);
    return pane;
}

void Lobby::connectRoomView()
{
    QQuickItem *root = m_container->rootItem();
    if (!root) {
        qWarning() << "the room list did not load";
        return;
    }
    // The scene's signals exist only at run time, so they are connected by signature strings. A
    // renamed signal or changed parameter in the QML still compiles and shows up only as a failed
    // connection at run time.
    connect(root, SIGNAL(channelActivated(QString)), this, SIGNAL(channelActivated(QString)));
    connect(root, SIGNAL(adminMenu(QString, int, int)), this, SLOT(onAdminMenuActivated(QString, int, int)));
    connect(root, SIGNAL(createRoom()), this, SIGNAL(createRoom()));
}

QUrl Lobby::announcementUrl(const QString &webHost)
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    // An authority may carry a port, so a host given as "name:8443" works, which setHost() would
    // not accept.
    url.setAuthority(webHost);
    url.setPath(QStringLiteral("/blog_info.html"));
    return url;
}

// The connection is used at once and must not be null. Until this call the models and proxies are
// unset, which filterChanged() and roomValue() allow for.
void Lobby::setServerConnection(ServerConnection *connection)
{
    m_roomModel = connection->roomList();
    m_roomProxy = createNameFilter(m_roomModel, RoomListModel::NameRole, this);
    m_container->rootContext()->setContextProperty(QStringLiteral("channelListModel"), m_roomProxy);
    m_container->rootContext()->setContextProperty(QStringLiteral("serverConnection"), connection);
    qDebug() << "setting channel list model";
    // Queued, so the signal goes out from the event loop after this method has returned, when the
    // people list is set up as well.
    QMetaObject::invokeMethod(this, &Lobby::channelListModelReady, Qt::QueuedConnection);

    m_peopleProxy = createNameFilter(connection->roster(), UserNameRole, this);
    m_peopleView->setModel(m_peopleProxy);
    m_peopleView->profileManager = connection->profiles();

    const QUrl announcement = announcementUrl(connection->wwwHost());
    // An empty web host still gives a URL with scheme and path, so the host is checked separately;
    // without one the strip stays unloaded.
    if (announcement.isValid() && !announcement.host().isEmpty())
        m_announcement->load(announcement);
}

void Lobby::filterChanged(const QString &text)
{
    // The text is matched literally: a dot or star typed by the user is no pattern.
    if (m_roomProxy)
        m_roomProxy->setFilterFixedString(text);
    if (m_peopleProxy)
        m_peopleProxy->setFilterFixedString(text);
}

void Lobby::onUserActivated(const QModelIndex &index)
{
    // The index belongs to the filter proxy, but data() passes through to the roster, so it needs
    // no mapping back.
    emit oneToOneInitiated(index.data(UserJidRole).toString());
}

QVariant Lobby::roomValue(const QString &jid, int role) const
{
    // Asks the model beneath the filter, so a room hidden by the search is still found. Before a
    // connection is set the result is an invalid QVariant.
    return m_roomModel ? m_roomModel->roomValue(jid, role) : QVariant();
}
