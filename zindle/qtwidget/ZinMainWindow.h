// The client's one top-level window: the side column (conversation tabs above the presence
// selector) beside the page stack, the menus that exist only for their shortcuts, the style
// sheet, the saved geometry, idle watching, the tray icon once signed in, quitting and
// signing out. Built hidden at start-up; shown when a signed-in session is attached.
#pragma once

#include "zindle/qtwidget/tabcontent/TabHost.h"

#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QSslError>
#include <QTimer>
#include <QUrl>

#include <functional>

class AboutDialog;
class CallManager;
class CallNotificationWindow;
class ChatRoom;
class ChatView;
class CreateRoomDialog;
class IdleTime;
class JoinRoomDialog;
class Lobby;
class OneOnOneView;
class OneToOne;
class OSDManager;
class PresenceWidget;
class QAbstractButton;
class QAction;
class QLabel;
class QMenu;
class QMessageBox;
class QSplitter;
class QStackedWidget;
class QuickWindowContainer;
class ServerConnection;
class SearchTabOpener;
class SettingsDialog;
class SystemTray;
class TabContent;
class UntrustedCertificateBox;
class Updater;

class ZinMainWindow : public QMainWindow, public TabHost
{
    Q_OBJECT
    Q_PROPERTY(SystemTray *sysTray READ sysTray)
    Q_PROPERTY(QSplitter *leftSplitter READ leftSplitter WRITE setLeftSplitter)
    Q_PROPERTY(int sideTabWidth READ sideTabWidth WRITE setSideTabWidth NOTIFY sideTabWidthChanged)
    Q_PROPERTY(Qt::CursorShape cursorShape READ cursorShape WRITE setCursorShape)
    Q_PROPERTY(bool isOnline READ isOnline WRITE setIsOnline NOTIFY isOnlineChanged)

public:
    // Builds the next window and its sign-in dialog after a sign-out; the start-up code sets it.
    using SignInStarter = std::function<void(bool passwordChanged)>;
    static void setSignInStarter(SignInStarter starter);

    // Without a call manager the window makes its own.
    explicit ZinMainWindow(CallManager *callManager = nullptr);
    ~ZinMainWindow() override;

    void setServerConnection(ServerConnection *connection);
    // A room's page; none without a session or a room.
    ChatView *createChatView(ChatRoom *room);
    // Shows the search tab loading url, made on the first search.
    void createSearchView(const QUrl &url);
    bool isForegroundWindow() const override;
    void showNotification(const QString &jid, const QString &title, const QString &message, const QImage &image,
                          int tag) override;
    // A conversation page, keyed by its object name (the conversation's bare JID).
    void addConversationPage(QWidget *page);
    // Keys a page already in the stack by its object name until it is destroyed.
    void registerPage(QWidget *page);
    QWidget *conversationPage(const QString &jid) const { return m_tabs.value(jid); }
    // The window that rings for an incoming call; null while nobody calls.
    CallNotificationWindow *callNotification() const;
    // The box of the last room invitation; null before the first.
    QMessageBox *inviteBox() const { return m_inviteBox; }
    // The "disconnected" banner; null while online.
    QLabel *offlineBanner() const;

    // The file "zindle.css" beside the program when it exists, else the built-in sheet.
    static void loadStyleSheet();

    SystemTray *sysTray() const;
    QSplitter *leftSplitter() const { return m_leftSplitter; }
    void setLeftSplitter(QSplitter *splitter) { m_leftSplitter = splitter; }
    int sideTabWidth() const;
    void setSideTabWidth(int width);
    Qt::CursorShape cursorShape() const { return cursor().shape(); }
    void setCursorShape(Qt::CursorShape shape);
    bool isOnline() const { return m_isOnline; }

    ServerConnection *serverConnection() const;
    PresenceWidget *presence() const { return m_presence; }
    OSDManager *osd() const { return m_osd; }
    Updater *updater() const { return m_updater; }
    QStackedWidget *pages() const { return m_pages; }
    QAction *searchAction() const override { return m_searchAction; }
    QAction *roomMenuAction() const { return m_roomMenuAction; }

public slots:
    void loadStyleSheetIn25ms();
    void quit();
    void signOut();
    void doSignOut(bool passwordChanged);
    void updateIdleTimeout(int minutes);
    void updateIdleEnabled(bool enabled);
    void systemIdleStateChanged();
    void setSystemIdleState(bool idle);
    void setIsOnline(bool isOnline);
    void checkForUpdates();
    void onChannelActivated(const QString &jid);
    void onFocusedJid(const QString &jid);
    void onChannelShortcut();
    void closeChannel(const QString &jid);
    void closeCurrentChannel();
    // Ctrl+Shift+S and Ctrl+Shift+R: the chat page of the conversation shown. One shortcut
    // each for the whole window: one per page would make the key ambiguous.
    void saveCurrentChatPage();
    void reloadCurrentChatPage();
    void onTabRemoved(QObject *page);
    void onOnlineChanged(bool online);
    void updateDisconnectMessage();
    void onAuthorizationFailure();
    void onChannelInvite(const QString &channelJid, const QString &invitingUserJid, const QString &channelName,
                         const QString &reason);
    void onInvitationButtonClicked(QAbstractButton *button);
    void oneToOneRung(const QString &jid);
    void onCallerHungUp(const QString &jid);
    // Flashes the taskbar entry (when the user wants it) and puts the tray icon into attention.
    void flashTaskbar() override;
    void oneToOneStarted(OneToOne *conversation);
    void onMessageReceived(const QString &user, const QString &message, bool fineToShowNotification);
    void onMentionNameClicked(const QString &mentionName) override;
    void onRoomChanged(const QString &jid);
    // The service refused a change to a room; the user is told why.
    void onRoomRequestRefused(const QString &jid, const QString &errorText);
    void onSslErrors(const QList<QSslError> &errors, const QString &host, bool continuing);
    void rosterSidebarResized(int pos, int index);

    // The dialogs and the room menu's operations.
    void openJoinDialog();
    void openCreateRoomDialog();
    // privacy: 1 open, 2 private.
    void onCreateRoomRequested(const QString &name, const QString &topic, int privacy);
    void openSettingsDialog();
    // From a call: the devices.
    void openCallSettings();
    void openAboutDialog();
    void openInviteDialog();
    // The room page stored for jid, or the current page when jid is empty.
    void openInviteDialogByJid(const QString &jid = QString());
    // Enables the room actions for the current page; right after creating a room the user
    // administers it before the directory says so.
    void currentTabChanged(bool justCreated = false);
    void onZindleRelaunched();
    void changeSubject();
    void toggleRoomArchiveStatus();
    void changePrivacy();
    void deleteRoom();
    void renameRoom();
    void searchRoom();

signals:
    void modelReady();
    void setCurrentRoom(int currentIndex);
    void previousSidebarItem();
    void nextSidebarItem();
    void sideTabWidthChanged(int pos);
    void moved();
    void resized();
    void gotFocus();
    void isOnlineChanged(bool isOnline);
    // A one-to-one page was added.
    void tabAdded(TabContent *page);

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void createLayout();
    void createMenus();
    void createShortcuts();
    void connectNotificationSwitches();
    void saveWindowState();
    void restoreWindowState();
    void closeAndQuit();
    // The room page stored for jid, or the current page when jid is empty; null when that is
    // not a room page.
    ChatView *roomPage(const QString &jid = QString()) const;
    void connectSession(ServerConnection *connection);
    void connectSideTabs();
    void restoreAutoJoins();
    // Once online and loaded again, makes the conversation current that was current offline.
    void returnToLastConversation();
    // The wiring room and one-to-one pages share; adds the page.
    void wirePage(TabContent *page);
    // Ring windows are reused: a new ring first drops what the previous one wired.
    CallNotificationWindow *ringWindowFor(const QString &jid, const QString &status);
    // Opens the caller's chat and adds the missed-call notice once its history is there.
    void openMissedCall(const QString &jid);
    // False when the page is not the caller's chat or the session is gone.
    bool appendMissedCallNotice(const QString &jid, OneOnOneView *page);

    QPointer<ServerConnection> m_connection;
    Lobby *m_lobby;
    QSplitter *m_leftSplitter;
    QWidget *m_sideColumn;
    QuickWindowContainer *m_sideTabs;
    QStackedWidget *m_pages;
    PresenceWidget *m_presence;
    QPointer<SystemTray> m_sysTray;
    QPointer<SettingsDialog> m_settingsDialog;
    QPointer<JoinRoomDialog> m_joinDialog;
    QPointer<CreateRoomDialog> m_createRoomDialog;
    QPointer<AboutDialog> m_aboutDialog;
    QPointer<SearchTabOpener> m_searchTabs;
    OSDManager *m_osd;
    CallManager *m_callManager;
    QHash<QString, QPointer<QWidget>> m_tabs;
    Updater *m_updater;
    QAction *m_inviteAction;
    QAction *m_archiveAction;
    QAction *m_topicAction;
    QAction *m_privacyAction;
    QAction *m_deleteAction;
    QAction *m_renameAction;
    QAction *m_searchAction;
    QAction *m_roomMenuAction;
    bool m_idleEnabled = true;
    IdleTime *m_idleTime;
    QTimer *m_focusReturnTimer;
    bool m_isOnline = false;
    QPointer<CallNotificationWindow> m_callNotification;
    QList<QMetaObject::Connection> m_ringConnections;
    // Whose call the ring window announces.
    QString m_ringingJid;
    QString m_lastCurrentJid;
    bool m_returnPending = false;
    QMessageBox *m_inviteBox = nullptr;
    QString m_pendingInviteJid;
    QPointer<QLabel> m_offlineBanner;
    // The untrusted-certificate question while it is open.
    QPointer<UntrustedCertificateBox> m_certificateBox;
};
