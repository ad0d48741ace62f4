/*
 * Runs the client's main window: the QML side tabs and presence controls beside a stack of pages,
 * with the idle watch, update check, quit and sign-out around them. The constructor builds the
 * parts and joins them by signals, so that settings, idle watch and presence controls reach each
 * other through this window. closeEvent() saves the layout, and both ways out call close():
 * closeAndQuit() ends the program, while doSignOut() lets go of pages, session and window and then
 * has the stored SignInStarter begin again. That starter is kept outside the window because it is
 * called after the window is gone.
 */
#include "zindle/qtwidget/ZinMainWindow.h"

#include "zindle/canberra/SoundNotification.h"
#include "zindle/qtwidget/CallManager.h"
#include "zindle/common/HostedService.h"
#include "zindle/common/NoFileNetworkAccessManager.h"
#include "zindle/common/ServerConnection.h"
#include "zindle/common/Settings.h"
#include "zindle/common/Utils.h"
#include "zindle/common/roomnrostermodels/TabModel.h"
#include "zindle/platform/UrgencyHint.h"
#include "zindle/qtwidget/IdleTime.h"
#include "zindle/qtwidget/Lobby.h"
#include "zindle/qtwidget/OSDManager.h"
#include "zindle/qtwidget/PresenceWidget.h"
#include "zindle/qtwidget/QuickWindowContainer.h"
#include "zindle/qtwidget/SpellCheckLanguage.h"
#include "zindle/qtwidget/SystemTray.h"
#include "zindle/qtwidget/Updater.h"
#include "zindle/qtwidget/dialogs/AboutDialog.h"
#include "zindle/qtwidget/dialogs/CreateRoomDialog.h"
#include "zindle/qtwidget/dialogs/SettingsDialog.h"
#include "zindle/common/ZinTextHelper.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QQmlContext>
#include <QSettings>
#include <QShortcut>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QtDebug>

#include <Sonnet/Speller>

namespace {

const QString geometryKey = QStringLiteral("mainWindowGeometry");
const QString stateKey = QStringLiteral("mainWindowState");
const QString splitterKey = QStringLiteral("leftSplitterState");
const QString appVersion = QStringLiteral("1361");

ZinMainWindow::SignInStarter &signInStarter()
{
    // A function-local static is built at first use, so setSignInStarter() can be called at any
    // time, and it is shared by every window in turn.
    static ZinMainWindow::SignInStarter starter;
    return starter;
}

} // namespace

// The resource's initialiser must be named from the global namespace.
static void registerBuiltInStyleSheet()
{
    static const bool registered = [] {
        Q_INIT_RESOURCE(qtwidget);
        return true;
    }();
    Q_UNUSED(registered)
}

void ZinMainWindow::setSignInStarter(SignInStarter starter)
{
    signInStarter() = std::move(starter);
}

ZinMainWindow::ZinMainWindow(CallManager *callManager)
    : m_lobby(new Lobby(this)), m_leftSplitter(new QSplitter()), m_sideColumn(new QWidget()),
      m_sideTabs(new QuickWindowContainer(QUrl())), m_pages(new QStackedWidget(this)), m_presence(new PresenceWidget()),
      m_osd(new OSDManager(this)), m_callManager(callManager),
      m_updater(new Updater(QUrl(QStringLiteral("https://%1/release_notes/appcast/qtwindows").arg(HostedService::updateHost())),
                            this)),
      m_inviteAction(new QAction(this)), m_archiveAction(new QAction(this)), m_topicAction(new QAction(this)),
      m_privacyAction(new QAction(this)), m_deleteAction(new QAction(this)), m_renameAction(new QAction(this)),
      m_searchAction(new QAction(this)), m_roomMenuAction(new QAction(this)), m_idleTime(new IdleTime(this)),
      m_focusReturnTimer(new QTimer(this))
{
    // A CallManager handed in becomes a child and is deleted with this window; null makes the
    // window create one. quit() relies on the pointer being set.
    if (m_callManager)
        m_callManager->setParent(this);
    else
        m_callManager = new CallManager(this);
    m_updater->setNetworkAccessManager(NoFileNetworkAccessManager::instance());
    m_updater->setVersion(appVersion);
    m_updater->setIcon(Utils::appIcon());

    connect(m_idleTime, &IdleTime::idleChanged, this, &ZinMainWindow::systemIdleStateChanged);
    updateIdleTimeout(Settings::instance()->idleTime());

    setWindowTitle(tr("Zindle"));
    setWindowIcon(Utils::appIcon());
    qDebug() << "windowIcon" << windowIcon().isNull();

    m_pages->addWidget(m_lobby);
    connect(m_presence, &PresenceWidget::settingsDialogRequested, this, &ZinMainWindow::openSettingsDialog);
    connect(m_presence, &PresenceWidget::signOut, this, &ZinMainWindow::signOut);
    createLayout();
    connect(m_lobby, &Lobby::createRoom, this, &ZinMainWindow::openCreateRoomDialog);
    connect(m_lobby, &Lobby::channelActivated, this, &ZinMainWindow::onChannelActivated);

    createMenus();
    createShortcuts();
    menuBar()->hide();

    connect(m_osd, &OSDManager::notificationClicked, this, &ZinMainWindow::onChannelActivated);
    connect(m_callManager, &CallManager::openSettings, this, &ZinMainWindow::openCallSettings);
    Sonnet::Speller speller;
    applySpellCheckLanguageRule(*Settings::instance(), speller);
    connect(m_leftSplitter, &QSplitter::splitterMoved, this, &ZinMainWindow::sideTabWidthChanged);

    // A filter on the application sees the events of every object in the GUI thread, child widgets
    // included, so eventFilter() must stay cheap.
    qApp->installEventFilter(this);
    m_focusReturnTimer->setInterval(50);
    m_focusReturnTimer->setSingleShot(true);

    connectNotificationSwitches();
    connect(Settings::instance(), &Settings::idleTimeChanged, this, &ZinMainWindow::updateIdleTimeout);
    connect(Settings::instance(), &Settings::idleEnabledChanged, this, &ZinMainWindow::updateIdleEnabled);
}

ZinMainWindow::~ZinMainWindow()
{
    qDebug() << "deleting" << this;
    // The pages go with the page stack after this window's members: they must not report back.
    for (const QPointer<QWidget> &page : qAsConst(m_tabs))
        if (page)
            page->disconnect(this);
    // The ring window and these dialogs have no parent and report to this window or show its
    // session, which may end with it (sign-out).
    delete m_callNotification;
    delete m_settingsDialog;
    delete m_createRoomDialog;
    delete m_aboutDialog;
    // The QML in m_sideTabs refers to this window through a context property, so it goes while the
    // window's members still exist.
    delete m_sideTabs;
}

void ZinMainWindow::createLayout()
{
    m_leftSplitter->setHandleWidth(0);
    m_leftSplitter->setObjectName(QStringLiteral("leftMainSplitter"));

    auto *sideLayout = new QVBoxLayout(m_sideColumn);
    sideLayout->setSpacing(0);
    sideLayout->setContentsMargins(0, 0, 0, 0);
    m_sideTabs->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    sideLayout->addWidget(m_sideTabs);
    m_presence->setContentsMargins(0, 0, 0, 0);
    sideLayout->addWidget(m_presence);

    m_leftSplitter->addWidget(m_sideColumn);
    m_leftSplitter->addWidget(m_pages);
    m_leftSplitter->setCollapsible(0, false);
    m_leftSplitter->setCollapsible(1, false);

    m_sideTabs->setObjectName(QStringLiteral("sideTabs"));
    // Set before setSource(): the bindings in TabView.qml are evaluated while it loads and would
    // find these names undefined.
    m_sideTabs->rootContext()->setContextProperty(QStringLiteral("ZinMainWindow"), this);
    m_sideTabs->rootContext()->setContextProperty(QStringLiteral("ZinTextHelper"), ZinTextHelper::instance());
    m_sideTabs->setSource(QUrl(QStringLiteral("qrc:/qml/TabView.qml")));
    setCentralWidget(m_leftSplitter);
}

void ZinMainWindow::connectNotificationSwitches()
{
    SoundNotification *sounds = SoundNotification::instance();
    connect(m_presence, &PresenceWidget::doNotDisturbActive, sounds, &SoundNotification::setSoundEnabled);
    connect(m_presence, &PresenceWidget::doNotDisturbActive, m_osd, &OSDManager::setNotificationsEnabled);
    Settings *settings = Settings::instance();
    connect(settings, &Settings::oneToOneNotificationsChanged, sounds,
            &SoundNotification::enableOneToOneSoundWhenDoNotDistrurb);
    connect(settings, &Settings::oneToOneNotificationsChanged, m_osd, &OSDManager::enableOneToOneSoundWhenDoNotDistrurb);
    // Both receivers start from the stored value.
    emit settings->oneToOneNotificationsChanged(settings->oneToOneNotifications());
}

void ZinMainWindow::loadStyleSheet()
{
    qDebug() << "loadStyleSheet";
    // A ":/" path resolves only once its resource is registered, so this comes before the file is
    // chosen.
    registerBuiltInStyleSheet();
    QFile beside(QCoreApplication::applicationDirPath() + QStringLiteral("/zindle.css"));
    // The file beside the executable replaces the built-in sheet as a whole. If the chosen file
    // cannot be opened, an empty sheet is set.
    QFile file(beside.exists() ? beside.fileName() : QStringLiteral(":/stylesheets/zindle.css"));
    const QByteArray sheet = file.open(QIODevice::ReadOnly | QIODevice::Text) ? file.readAll() : QByteArray();
    qApp->setStyleSheet(QString::fromUtf8(sheet));
}

void ZinMainWindow::loadStyleSheetIn25ms()
{
    // The timer has no parent and deletes itself after firing. The lambda holds no window, so the
    // sheet is loaded even if the window closes within the 25 ms.
    auto *timer = new QTimer();
    timer->setSingleShot(true);
    timer->setInterval(25);
    connect(timer, &QTimer::timeout, timer, [timer] {
        loadStyleSheet();
        timer->deleteLater();
    });
    timer->start();
}

SystemTray *ZinMainWindow::sysTray() const
{
    return m_sysTray;
}

ServerConnection *ZinMainWindow::serverConnection() const
{
    return m_connection;
}

int ZinMainWindow::sideTabWidth() const
{
    return m_sideColumn->width();
}

void ZinMainWindow::setSideTabWidth(int width)
{
    const QList<int> sizes = m_leftSplitter->sizes();
    // The total is kept: sizes 200 and 600 with width 250 give 250 and 550, and with width 900
    // give 900 and 0, since qMax() stops a negative size. The splitter may still adjust these to
    // the minimum sizes of its widgets.
    m_leftSplitter->setSizes({width, qMax(0, sizes.value(0) + sizes.value(1) - width)});
    // splitterMoved is emitted for drags, not for setSizes(), so this change is announced by hand,
    // with the requested width.
    emit sideTabWidthChanged(width);
}

void ZinMainWindow::setCursorShape(Qt::CursorShape shape)
{
    if (shape == Qt::ArrowCursor)
        unsetCursor();
    else
        setCursor(shape);
}

void ZinMainWindow::setIsOnline(bool isOnline)
{
    if (isOnline == m_isOnline)
        return;
    m_isOnline = isOnline;
    emit isOnlineChanged(isOnline);
}

void ZinMainWindow::checkForUpdates()
{
    m_updater->checkNow();
}

bool ZinMainWindow::event(QEvent *event)
{
    const QEvent::Type type = event->type();
    // Only events that reach the window itself arrive here; a key or press accepted by a child
    // widget does not. All then go on to QMainWindow::event().
    if (type == QEvent::MouseButtonPress || type == QEvent::KeyPress || type == QEvent::WindowActivate) {
        if (type == QEvent::MouseButtonPress)
            qDebug() << static_cast<QMouseEvent *>(event)->button();
        // The user is looking at the current conversation: its mention is read.
        if (m_connection)
            m_connection->tabModel()->update();
        if (m_sysTray)
            m_sysTray->deactivateIcon();
        // The call is limited to the xcb platform, where winId() is an X11 window id.
        if (type == QEvent::WindowActivate && QGuiApplication::platformName() == QLatin1String("xcb"))
            setUrgencyHint(winId(), false);
        emit gotFocus();
    }
    return QMainWindow::event(event);
}

bool ZinMainWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Any receiver will do while this window is active, so the side buttons work over every child.
    // Returning true ends delivery, so the press reaches no widget and one click emits one signal.
    if (event->type() == QEvent::MouseButtonPress && isActiveWindow()) {
        const Qt::MouseButton button = static_cast<QMouseEvent *>(event)->button();
        if (button == Qt::ForwardButton || button == Qt::BackButton) {
            if (button == Qt::ForwardButton)
                emit nextSidebarItem();
            else
                emit previousSidebarItem();
            event->accept();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void ZinMainWindow::moveEvent(QMoveEvent *event)
{
    QMainWindow::moveEvent(event);
    emit moved();
}

void ZinMainWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    emit resized();
}

void ZinMainWindow::closeEvent(QCloseEvent *event)
{
    qDebug() << "saving state";
    saveWindowState();
    event->accept();
    // Until the tray exists, the user closing the window ends the client.
    if (QApplication::quitOnLastWindowClosed() && event->spontaneous())
        closeAndQuit();
}

void ZinMainWindow::saveWindowState()
{
    // A default QSettings finds its store by the organisation and application names, so these must
    // be set before the window is saved or restored.
    QSettings settings;
    settings.setValue(geometryKey, saveGeometry());
    // The 0 is a layout version: restoreState() rejects a state saved with another number, so both
    // calls must change together.
    settings.setValue(stateKey, saveState(0));
    settings.setValue(splitterKey, m_leftSplitter->saveState());
}

void ZinMainWindow::restoreWindowState()
{
    QSettings settings;
    // The geometry key stands for all three, which are written together; without it nothing has
    // been saved yet and the default size applies.
    if (!settings.contains(geometryKey)) {
        qDebug() << "not restoring, resizing";
        resize(800, 600);
        return;
    }
    qDebug() << "restoring geometry" << QCoreApplication::organizationName() << QCoreApplication::applicationName();
    restoreGeometry(settings.value(geometryKey).toByteArray());
    restoreState(settings.value(stateKey).toByteArray(), 0);
    m_leftSplitter->restoreState(settings.value(splitterKey).toByteArray());
}

void ZinMainWindow::updateIdleTimeout(int minutes)
{
    // Minutes become milliseconds: 5 gives 300000. Values up to 35791 fit in an int.
    if (m_idleEnabled)
        m_idleTime->setIdleTimeout(minutes * 60000);
}

void ZinMainWindow::updateIdleEnabled(bool enabled)
{
    m_idleEnabled = enabled;
    qDebug() << (enabled ? "Starting" : "Stopping") << " watching for system going idle.";
    m_idleTime->setWatching(enabled);
}

void ZinMainWindow::systemIdleStateChanged()
{
    setSystemIdleState(m_idleTime->idle());
}

void ZinMainWindow::setSystemIdleState(bool idle)
{
    if (idle) {
        qDebug() << "system went idle";
        m_presence->goIdle();
        qDebug() << "presence widget is idle";
    } else {
        qDebug() << "go active";
        m_presence->goActive();
    }
}

void ZinMainWindow::quit()
{
    if (!m_callManager->hasActiveCall()) {
        closeAndQuit();
        return;
    }
    // The box is not modal and quit() returns at once, so the call goes on while the question is
    // open; from here closeAndQuit() runs only through the Quit button.
    auto *box = new QMessageBox(this);
    box->setModal(false);
    box->setWindowTitle(tr("Are you sure you want to quit?"));
    box->setText(tr("Quitting now will hang up your ongoing conversation."));
    QPushButton *quitButton = box->addButton(tr("Quit"), QMessageBox::AcceptRole);
    box->addButton(QMessageBox::Cancel);
    connect(box, &QMessageBox::buttonClicked, box, &QObject::deleteLater);
    connect(quitButton, &QPushButton::clicked, this, &ZinMainWindow::closeAndQuit);
    box->show();
    box->raise();
    box->activateWindow();
}

void ZinMainWindow::closeAndQuit()
{
    // A close() made by the program is not spontaneous, so closeEvent() does not call
    // closeAndQuit() a second time.
    close();
    QCoreApplication::quit();
    deleteLater();
}

void ZinMainWindow::signOut()
{
    doSignOut(false);
}

void ZinMainWindow::doSignOut(bool passwordChanged)
{
    // The next sign-in dialog reads its password from here and so comes up without one; the user
    // name stays stored.
    Settings::instance()->setPassword(QString());
    // No page may outlive its conversation: the pages go before the session does.
    for (const QPointer<QWidget> &page : qAsConst(m_tabs))
        if (page)
            page->deleteLater();
    close();
    if (m_connection)
        m_connection->deleteLater();
    // The next window and sign-in dialog come once this window and its session are gone.
    connect(this, &QObject::destroyed, qApp, [passwordChanged] {
        // destroyed is emitted from within the destructor, before the children are deleted. The
        // zero timer waits for the event loop, so the starter runs when the window is wholly gone;
        // passwordChanged is copied for the same reason.
        QTimer::singleShot(0, qApp, [passwordChanged] {
            if (signInStarter())
                signInStarter()(passwordChanged);
        });
    });
    // Deferred, since sign-out can come from a signal of m_presence, a child that is still
    // emitting.
    deleteLater();
}
