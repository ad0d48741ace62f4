// The directory page of the main window, first in its page stack. Left: the service's room
// directory as a QML list grouped by kind of room, with "Create Room" and, on rooms the user
// administers, a menu of administration operations; under it a small announcement page from
// the service's web host. Right: a search field over the people of the roster. The search
// text filters rooms and people at once; activating a room or a person asks the window to
// open it.
#pragma once

#include <QPointer>
#include <QSplitter>

class QLineEdit;
class QListView;
class QModelIndex;
class QSortFilterProxyModel;
class QuickWindowContainer;
class RoomListModel;
class ServerConnection;
class WebView;
class ZinMainWindow;

class Lobby : public QSplitter
{
    Q_OBJECT

public:
    explicit Lobby(ZinMainWindow *mainWindow);
    ~Lobby() override;

    // Binds the page to a signed-in connection: its rooms, people and web host.
    void setServerConnection(ServerConnection *connection);

    // Room administration, each with its own confirmation; nothing is sent on cancel or
    // once the room list is gone.
    void changePrivacy(const QString &jid);
    void deleteRoom(const QString &jid);
    void renameRoom(const QString &jid);

    QuickWindowContainer *roomView() const { return m_container; }
    QListView *peopleView() const { return m_peopleView; }
    QLineEdit *searchField() const { return m_searchField; }
    WebView *announcement() const { return m_announcement; }

    // Where the announcement page lives on the service's web host.
    static QUrl announcementUrl(const QString &webHost);

public slots:
    void onUserActivated(const QModelIndex &index);
    void filterChanged(const QString &text);
    // (x, y): the scene point of the room row's icon, where the menu opens.
    void onAdminMenuActivated(const QString &jid, int x, int y);

signals:
    void channelActivated(const QString &jid);
    void oneToOneInitiated(const QString &jid);
    void createRoom();
    void channelListModelReady();

private:
    QWidget *createPeoplePane();
    QWidget *createRoomsPane();
    void placeSearchIcon();
    void connectRoomView();
    QVariant roomValue(const QString &jid, int role) const;

    ZinMainWindow *m_mainWindow;
    QuickWindowContainer *m_container;
    QLineEdit *m_searchField;
    QListView *m_peopleView;
    WebView *m_announcement = nullptr;
    QPointer<RoomListModel> m_roomModel;
    QSortFilterProxyModel *m_roomProxy = nullptr;
    QSortFilterProxyModel *m_peopleProxy = nullptr;
};
