// The lobby of a real main window on the test's X display, over the models of a session signed
// in to the local chat service (Bob, who administers the group), with Alice's session as the
// second client that sees the changes, and the service's HTTPS web host for the announcement.
#include "tests/support/TestPaths.h"
#include "tests/zindle/qtwidget/QuickItems.h"
#include "tests/zindle/session/ServiceWithApi.h"
#include "tests/zindle/support/XmppTestClient.h"
#include "zindle/common/conversations/ChatRoom.h"
#include "zindle/common/roomnrostermodels/RoomListModel.h"
#include "zindle/common/Settings.h"
#include "zindle/qtwidget/Lobby.h"
#include "zindle/qtwidget/tabcontent/RosterListView.h"
#include "zindle/qtwidget/OSDManager.h"
#include "zindle/qtwidget/OSDView.h"
#include "zindle/qtwidget/QuickWindowContainer.h"
#include "zindle/qtwidget/ZinMainWindow.h"
#include "zindle/qtwidget/tabcontent/WebView.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMap>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUuid>
#include <QWebSettings>

#include <gtest/gtest.h>

#include <functional>

namespace {

// The script would change the title to "scripted", so a title that still reads "News" after
// loading shows that the page's script did not run.
const QByteArray announcementPage =
    "<html><head><title>News</title></head><body>Hello from the service"
    "<script>document.title = 'scripted';</script></body></html>";

// Runs the action on the next popup menu or modal dialog that opens.
void onNextModal(std::function<void(QWidget *)> action)
{
    // Call this before the step that opens the menu or dialog: a menu or dialog run with its own
    // event loop blocks the caller until it closes. The timer keeps firing inside that nested
    // loop, which is how the action gets its turn. It serves one widget, so each further dialog
    // needs a new call.
    auto *timer = new QTimer(qApp);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, action] {
        // An open popup is taken before a modal dialog; with neither open yet, the timer tries
        // again 10 ms later.
        QWidget *widget = QApplication::activePopupWidget();
        if (!widget)
            widget = QApplication::activeModalWidget();
        if (!widget || !widget->isVisible())
            return;
        // Stopped before the action runs, because the action may open another dialog whose event
        // loop would otherwise fire this timer again. Deletion is deferred since this code is
        // running in the timer's own slot, and the stored action has to outlive the call.
        timer->stop();
        timer->deleteLater();
        action(widget);
    });
    timer->start();
}

QStringList entries(QWidget *popup)
{
    // The popup has to be a QMenu. A separator counts as an action with an empty text, so it shows
    // up in the result as an empty string.
    QStringList texts;
    for (const QAction *action : qobject_cast<QMenu *>(popup)->actions())
        texts << action->text();
    return texts;
}

// Chooses the menu's entry of that text, then lets the next dialog's action run.
std::function<void(QWidget *)> choose(const QString &text, std::function<void(QWidget *)> then = nullptr)
{
    return [text, then](QWidget *popup) {
        auto *menu = qobject_cast<QMenu *>(popup);
        // Armed before the key press below: Return triggers the entry, and a dialog opened by its
        // handler may block inside keyClick, too late to arm anything.
        if (then)
            onNextModal(then);
        for (QAction *action : menu->actions()) {
            if (action->text() == text) {
                // The entry is made current and confirmed with Return, so it runs through the
                // menu's own key handling and the menu closes as it would for a user.
                menu->setActiveAction(action);
                QTest::keyClick(menu, Qt::Key_Return);
                return;
            }
        }
        // The texts must match exactly. Without a match the menu is closed here, as an open one
        // would keep the code that runs it waiting.
        ADD_FAILURE() << "no entry " << text.toStdString();
        menu->close();
    };
}

void press(QWidget *dialog, QDialogButtonBox::StandardButton button)
{
    // A dialog may hold several button boxes, and button() gives null for a box without that
    // standard button, so the first box that has it wins. The click can close the dialog, hence
    // the immediate return.
    for (QDialogButtonBox *box : dialog->findChildren<QDialogButtonBox *>())
        if (QPushButton *found = box->button(button)) {
            found->click();
            return;
        }
    ADD_FAILURE() << "no such button";
}

// Administration requests the session sends to one room.
struct RequestsTo {
    // The handler keeps a pointer to this object, so the counter must stay where it was built: not
    // copied, not moved. Only what is sent after construction counts, so create it after any
    // set-up traffic to the room.
    RequestsTo(ServerConnection &session, const QString &roomJid)
    {
        connection = QObject::connect(&session, &ServerConnection::packetSent, [this, roomJid](const QXmppStanza &stanza) {
            // Both conditions must hold, adding 1 or 0: the stanza is addressed to exactly this
            // room and it is an IQ. Messages and presence to the room leave the count alone.
            count += stanza.to() == roomJid && dynamic_cast<const QXmppIq *>(&stanza);
        });
    }
    // The session outlives the counter in these tests, so the connection has to be cut before the
    // captured pointer goes stale.
    ~RequestsTo() { QObject::disconnect(connection); }
    int count = 0;
    QMetaObject::Connection connection;
};

// Gives each test a shown main window over Bob's signed-in session. Tests act through the lobby's
// widgets or the Qt Quick scene of its room list, then read back what the views show, or what a
// second session sees. The lobby and scene pointers belong to the window's side and are only valid
// until TearDown resets it.
class LobbyTest : public ServiceWithApiTest
{
protected:
    void SetUp() override
    {
        ServiceWithApiTest::SetUp();
        // Tests close menus, dialogs and toasts, and closing the last window would otherwise ask
        // the application to quit in the middle of the run. TearDown restores the setting.
        QApplication::setQuitOnLastWindowClosed(false);
        // The route is in place before the window gets its session, so the announcement's request
        // finds the page.
        ASSERT_TRUE(stub().setRoute(QStringLiteral("/blog_info.html"), {200, announcementPage, "text/html"}));
        bob = signIn(QStringLiteral("bob"));
        ASSERT_TRUE(bob);
        window = std::make_unique<ZinMainWindow>();
        lobby = window->findChild<Lobby *>(QStringLiteral("lobby"));
        ASSERT_TRUE(lobby);
        // The spy exists before the session is handed over, so a load that this starts cannot
        // finish unrecorded.
        announcementLoaded = std::make_unique<QSignalSpy>(lobby->announcement(), &QWebView::loadFinished);
        window->setServerConnection(bob.get());
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // The room list is drawn in a Qt Quick window of its own, so it needs its own wait for
        // exposure, and mouse clicks on rows are sent to it rather than to the main window.
        scene = lobby->roomView()->window();
        ASSERT_TRUE(scene && QTest::qWaitForWindowExposed(scene));
        // The list is filled asynchronously; tests begin with at least one room shown, though a
        // particular row may still have to be waited for.
        ASSERT_TRUE(waitUntil([this] { return roomList() && roomList()->property("count").toInt() > 0; }));
    }
    void TearDown() override
    {
        // The window works on Bob's session through a plain pointer, so it goes first, while the
        // session still exists; the session itself is released with the fixture. Objects that were
        // handed to deleteLater are then deleted at once, as no event loop is running here to do
        // it.
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::setQuitOnLastWindowClosed(true);
    }

    QQuickItem *roomList() const { return findItem(lobby->roomView()->rootItem(), QStringLiteral("roomList")); }
    // Null as long as the view has no item for the room, which is why tests wait for a row before
    // using it.
    QQuickItem *row(const QString &jid) const { return findItem(lobby->roomView()->rootItem(), QStringLiteral("room:") + jid); }
    QStringList shownRooms() const
    {
        // Reads the model the view itself is bound to, so the names are those left after
        // filtering, unlike the session's own room list. No model gives an empty list.
        auto *model = qobject_cast<QAbstractItemModel *>(roomList()->property("model").value<QObject *>());
        QStringList names;
        for (int row = 0; model && row < model->rowCount(); ++row)
            names << model->index(row, 0).data(RoomListModel::NameRole).toString();
        return names;
    }
    QStringList shownPeople() const
    {
        QAbstractItemModel *model = lobby->peopleView()->model();
        QStringList names;
        for (int row = 0; model && row < model->rowCount(); ++row)
            names << model->index(row, 0).data(Qt::DisplayRole).toString();
        return names;
    }
    // A room of Bob's own, listed by both sessions.
    QString createRoom(const QString &name, ServerConnection *other = nullptr)
    {
        // Eight hex digits make the name unique, as in "Garden 1a2b3c4d", so rooms left by another
        // test do not clash. Callers therefore read the full name back from the model.
        const QString unique = name + QLatin1Char(' ') + QUuid::createUuid().toString(QUuid::Id128).left(8);
        ChatRoom *room = bob->createRoom(unique, QStringLiteral("made by a test"), ZinDiscoveryItem::Public);
        if (!room)
            return QString();
        const QString jid = room->jid();
        // Waits until the sessions' lists carry the room, so later reads of its roles have an
        // entry to look at. A refused creation and a timeout both give an empty JID, which callers
        // must check.
        const bool listed = waitUntil([&] {
            return bob->roomList()->contains(jid) && (!other || other->roomList()->contains(jid));
        });
        return listed ? jid : QString();
    }

    std::unique_ptr<ServerConnection> bob;
    std::unique_ptr<ZinMainWindow> window;
    Lobby *lobby = nullptr;
    QQuickWindow *scene = nullptr;
    std::unique_ptr<QSignalSpy> announcementLoaded;
};

TEST_F(LobbyTest, TheFilterKeepsNamesContainingTheTextInAnyCase)
{
    // "aR" occurs in "Garden" and "ARCHWAY" in differing case, and not in "Lobby". The random
    // suffix is hexadecimal and has no "r", so it can never cause a match.
    const QString garden = createRoom(QStringLiteral("Garden"));
    const QString archway = createRoom(QStringLiteral("ARCHWAY"));
    ASSERT_FALSE(garden.isEmpty() || archway.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return row(garden) && row(archway); }));
    EXPECT_TRUE(shownPeople().contains(QStringLiteral("Dave Dunn")));

    QTest::keyClicks(lobby->searchField(), QStringLiteral("aR"));
    const QStringList rooms = shownRooms();
    ASSERT_FALSE(rooms.isEmpty());
    for (const QString &name : rooms)
        EXPECT_TRUE(name.contains(QStringLiteral("ar"), Qt::CaseInsensitive)) << name.toStdString();
    EXPECT_TRUE(rooms.contains(bob->roomList()->roomValue(garden, RoomListModel::NameRole).toString()));
    EXPECT_TRUE(rooms.contains(bob->roomList()->roomValue(archway, RoomListModel::NameRole).toString()));
    EXPECT_FALSE(rooms.contains(QStringLiteral("Lobby")));
    EXPECT_EQ(roomList()->property("count").toInt(), rooms.size());
    // Among the people the same text matches "Archer" and "Carol", while "Dave Dunn" drops out.
    // One search field thus filters both views.
    EXPECT_EQ(shownPeople(), (QStringList{QStringLiteral("Alice Archer"), QStringLiteral("Carol Cook")}));

    lobby->searchField()->clear();
    EXPECT_TRUE(shownRooms().contains(QStringLiteral("Lobby")));
    EXPECT_TRUE(shownPeople().contains(QStringLiteral("Dave Dunn")));
}

// As the README says: a click selects a person, a double click opens the conversation.
TEST_F(LobbyTest, APersonOpensOnDoubleClickAndAClickOnlySelects)
{
    QListView *people = lobby->peopleView();
    ASSERT_TRUE(waitUntil([&] { return shownPeople().contains(QStringLiteral("Carol Cook")); }));
    // Row numbers of shownPeople() are those of the view's model, so the position of the name is
    // also the row to click.
    const QModelIndex carol = people->model()->index(shownPeople().indexOf(QStringLiteral("Carol Cook")), 0);
    const QPoint centre = people->visualRect(carol).center();
    // The disconnect below cuts only this signal's connections to the main window; the spy has its
    // own connection and goes on recording.
    QSignalSpy opened(lobby, &Lobby::oneToOneInitiated);
    // Only the request is looked at here: this service offers no one-to-one chats.
    QObject::disconnect(lobby, &Lobby::oneToOneInitiated, window.get(), nullptr);

    QTest::mouseClick(people->viewport(), Qt::LeftButton, Qt::NoModifier, centre);
    EXPECT_EQ(people->currentIndex(), carol);
    EXPECT_TRUE(opened.isEmpty());
    QTest::mouseDClick(people->viewport(), Qt::LeftButton, Qt::NoModifier, centre);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.at(0).at(0).toString(), jidOf(QStringLiteral("3")));
}

TEST_F(LobbyTest, TheAdministrationMenuFollowsTheArchivedFlag)
{
    // The two rooms cover both forms of the menu: the lobby is open, the secret room archived. The
    // counters check that merely opening and closing a menu sends neither room a request.
    RequestsTo lobbyRequests(*bob, lobbyJid);
    RequestsTo secretRequests(*bob, secretJid);
    QStringList shown;
    // The caret of the lobby room's row, clicked in the scene.
    ASSERT_TRUE(waitUntil([&] { return row(lobbyJid); }));
    QQuickItem *caret = findItem(row(lobbyJid), QStringLiteral("caret"));
    ASSERT_TRUE(caret && caret->isVisible());
    onNextModal([&shown](QWidget *popup) {
        shown = entries(popup);
        popup->close();
    });
    // This menu is reached by a real click on the caret, the one further down by calling the slot
    // directly.
    QTest::mouseClick(scene, Qt::LeftButton, Qt::NoModifier, centreInScene(caret));
    ASSERT_TRUE(waitUntil([&] { return !shown.isEmpty(); }));
    // The empty string is the separator after "Invite Users". The archived room below has neither,
    // and offers "Unarchive" in place of "Archive".
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Invite Users"), QString(), QStringLiteral("Archive"),
                                  QStringLiteral("Change Privacy"), QStringLiteral("Delete"), QStringLiteral("Rename")}));

    shown.clear();
    onNextModal([&shown](QWidget *popup) {
        shown = entries(popup);
        popup->close();
    });
    lobby->onAdminMenuActivated(secretJid, 10, 10);
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Unarchive"), QStringLiteral("Change Privacy"), QStringLiteral("Delete"),
                                  QStringLiteral("Rename")}));
    EXPECT_EQ(lobbyRequests.count, 0);
    EXPECT_EQ(secretRequests.count, 0);
}

TEST_F(LobbyTest, AdministrationSendsOnlyWhatIsConfirmedAndTheOtherClientSeesIt)
{
    auto alice = signIn(QStringLiteral("alice"));
    ASSERT_TRUE(alice);
    // The markup in the name is deliberate input: dialogs further down must show the tags as text.
    // Alice's list has the room too before anything is changed.
    const QString jid = createRoom(QStringLiteral("<b>Plans</b>"), alice.get());
    ASSERT_FALSE(jid.isEmpty());
    const QString name = bob->roomList()->roomValue(jid, RoomListModel::NameRole).toString();
    RoomListModel *seen = alice->roomList();
    // Created after the room, so its creation does not count. From here the count goes 1 archive,
    // 2 unarchive, 3 privacy, 4 rename, 5 delete; each cancelled or unchanged dialog in between
    // must leave it as it was.
    RequestsTo requests(*bob, jid);

    onNextModal(choose(QStringLiteral("Archive")));
    lobby->onAdminMenuActivated(jid, 10, 10);
    EXPECT_EQ(requests.count, 1);
    ASSERT_TRUE(waitUntil([&] { return seen->roomValue(jid, RoomListModel::ArchivedRole).toBool(); }));
    // Bob's own list must have caught up as well, since his menu offers "Unarchive" only once the
    // room is archived there.
    ASSERT_TRUE(waitUntil([&] { return bob->roomList()->roomValue(jid, RoomListModel::ArchivedRole).toBool(); }));
    onNextModal(choose(QStringLiteral("Unarchive")));
    lobby->onAdminMenuActivated(jid, 10, 10);
    ASSERT_TRUE(waitUntil([&] { return !seen->roomValue(jid, RoomListModel::ArchivedRole).toBool(); }));
    EXPECT_EQ(requests.count, 2);

    // Privacy: cancelled, accepted unchanged, then made private. The name stays plain text.
    QString title;
    // Two steps in a row: the first action picks the menu entry, the second handles the dialog it
    // opens. The title can be captured by reference because the menu call returns only after the
    // dialog has closed.
    onNextModal(choose(QStringLiteral("Change Privacy"), [&title](QWidget *dialog) {
        auto *label = dialog->findChild<QLabel *>(QStringLiteral("titleLabel"));
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        title = label->text();
        EXPECT_TRUE(dialog->findChild<QRadioButton *>(QStringLiteral("publicRadioButton"))->isChecked());
        press(dialog, QDialogButtonBox::Cancel);
    }));
    lobby->onAdminMenuActivated(jid, 10, 10);
    EXPECT_EQ(title, QStringLiteral("Change Privacy Settings for ") + name);
    // OK with the choice left at public is no change, so the count stays at 2.
    onNextModal([](QWidget *dialog) { press(dialog, QDialogButtonBox::Ok); });
    lobby->changePrivacy(jid);
    EXPECT_EQ(requests.count, 2);
    onNextModal([](QWidget *dialog) {
        dialog->findChild<QRadioButton *>(QStringLiteral("privateRadioButton"))->click();
        press(dialog, QDialogButtonBox::Ok);
    });
    lobby->changePrivacy(jid);
    EXPECT_EQ(requests.count, 3);
    ASSERT_TRUE(waitUntil([&] {
        return seen->roomValue(jid, RoomListModel::ChannelTypeRole).toString() == QStringLiteral("Private rooms");
    }));

    // Rename: cancelled, then confirmed.
    onNextModal([](QWidget *dialog) { qobject_cast<QDialog *>(dialog)->reject(); });
    lobby->renameRoom(jid);
    EXPECT_EQ(requests.count, 3);
    const QString renamed = QStringLiteral("Renamed ") + name;
    // The window title has to contain the tags literally. The new name keeps them too, so the
    // rename is compared on the other client with markup in it.
    onNextModal([renamed](QWidget *dialog) {
        EXPECT_TRUE(dialog->windowTitle().contains(QStringLiteral("<b>Plans</b>")));
        dialog->findChild<QLineEdit *>()->setText(renamed);
        press(dialog, QDialogButtonBox::Ok);
    });
    lobby->renameRoom(jid);
    EXPECT_EQ(requests.count, 4);
    ASSERT_TRUE(waitUntil([&] { return seen->roomValue(jid, RoomListModel::NameRole).toString() == renamed; }));

    // Delete: cancelled, then confirmed; the question shows the name as plain text.
    onNextModal([](QWidget *dialog) {
        auto *box = qobject_cast<QMessageBox *>(dialog);
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        // Cancel is the default button, so a stray Return does not delete the room.
        EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Cancel));
        box->button(QMessageBox::Cancel)->click();
    });
    lobby->deleteRoom(jid);
    EXPECT_EQ(requests.count, 4);
    onNextModal([](QWidget *dialog) { qobject_cast<QMessageBox *>(dialog)->button(QMessageBox::Ok)->click(); });
    lobby->deleteRoom(jid);
    EXPECT_EQ(requests.count, 5);
    EXPECT_TRUE(waitUntil([&] { return !seen->contains(jid); }));
}

// The section headers of the room list by headline, each with whether its "Create Room"
// button shows.
QMap<QString, bool> headerButtons(QQuickItem *item)
{
    // Walks the visual tree. The parent of a "createRoomButton" is taken as the header and
    // supplies the headline; other children are searched in turn. Headers with a hidden button are
    // kept with the value false.
    QMap<QString, bool> buttons;
    for (QQuickItem *child : item->childItems()) {
        if (child->objectName() == QLatin1String("createRoomButton"))
            buttons.insert(item->property("headline").toString(), child->isVisible());
        else
            buttons.unite(headerButtons(child));
    }
    return buttons;
}

TEST_F(LobbyTest, OnlyTheFirstSectionsHeaderOffersToCreateARoom)
{
    ASSERT_TRUE(waitUntil([&] { return row(lobbyJid) && row(secretJid); }));
    // Both halves are needed: the named section must show its button, and the list of sections
    // showing one must hold nothing else. A missing header reads as false, so the check can simply
    // be repeated while the view rebuilds its sections.
    const auto firstHeaderOnly = [this](const QString &first) {
        const QMap<QString, bool> buttons = headerButtons(roomList());
        return buttons.value(first) && buttons.keys(true) == QStringList{first};
    };
    EXPECT_TRUE(waitUntil([&] { return firstHeaderOnly(QStringLiteral("Open rooms")); }))
        << QStringList(headerButtons(roomList()).keys(true)).join(QLatin1Char(',')).toStdString();

    // Only the archived room is left: its section comes first now.
    QTest::keyClicks(lobby->searchField(), QStringLiteral("Secret"));
    EXPECT_TRUE(waitUntil([&] { return firstHeaderOnly(QStringLiteral("Archived Rooms")); }));
    lobby->searchField()->clear();
    EXPECT_TRUE(waitUntil([&] { return firstHeaderOnly(QStringLiteral("Open rooms")); }));
}

// The repeating QML timers that run under the item, among the items' own objects.
int runningTimers(QQuickItem *item)
{
    // Looks at two trees: timers are plain child objects of an item, while nested items are found
    // through the visual children. The type is matched by class name, and single-shot timers are
    // left out.
    int running = 0;
    for (QObject *object : item->children())
        running += object->inherits("QQmlTimer") && object->property("running").toBool() && object->property("repeat").toBool();
    for (QQuickItem *child : item->childItems())
        running += runningTimers(child);
    return running;
}

// Nothing in the room list polls or animates: no repeating timer runs in it, and once shown its
// scene draws no frame until something changes.
TEST_F(LobbyTest, TheRoomListRestsWhileNothingChanges)
{
    ASSERT_TRUE(waitUntil([&] { return row(lobbyJid) && row(secretJid); }));
    EXPECT_EQ(runningTimers(lobby->roomView()->rootItem()), 0);
    // Each drawn frame restarts the clock, so the test passes once 2000 ms go by without one,
    // within 10 seconds at most. With the last frame at 1500 ms it passes at about 3500 ms; a
    // steady animation never lets the clock get that far.
    QElapsedTimer sinceFrame;
    sinceFrame.start();
    int frames = 0;
    QObject::connect(scene, &QQuickWindow::frameSwapped, lobby, [&] {
        ++frames;
        sinceFrame.restart();
    });
    const bool rested = waitUntil([&] { return sinceFrame.elapsed() >= 2000; }, 10000);
    EXPECT_TRUE(rested) << frames << " frames drawn";
}

TEST_F(LobbyTest, TheOverlayCoversTheListWhileDisconnectedAndItsClickConnects)
{
    QQuickItem *overlay = findItem(lobby->roomView()->rootItem(), QStringLiteral("disconnectedOverlay"));
    ASSERT_TRUE(overlay);
    EXPECT_FALSE(overlay->isVisible());
    // The error state may last only briefly before the session reconnects, so polling could miss
    // it. Each state change is noted together with whether the overlay was visible at that moment.
    QList<QPair<int, bool>> seen;
    QObject::connect(bob.get(), &ServerConnection::connectionStateChanged, overlay,
                     [&] { seen << qMakePair(int(bob->connectionState()), overlay->isVisible()); });

    // The service ends the stream with an error; the session connects again by itself.
    bob->sendPacket(testControl(service().domain(), QStringLiteral("<end-stream defined='system-shutdown'/>")));
    // Right after sending, the session is still in the loaded state, and the wait for that state
    // below would succeed at once. Waiting for a first change makes it mean the reconnection.
    ASSERT_TRUE(waitUntil([&] { return !seen.isEmpty(); }));
    ASSERT_TRUE(waitForState(*bob, ServerConnection::LoadedState, 20000));
    EXPECT_TRUE(seen.contains(qMakePair(int(ServerConnection::ErrorState), true)));
    EXPECT_FALSE(overlay->isVisible());

    // Unlike the stream error above, this disconnect is asked for on the client, and the overlay's
    // click is what brings the session back.
    bob->client()->disconnectFromServer();
    ASSERT_TRUE(waitForState(*bob, ServerConnection::DisconnectedState));
    EXPECT_TRUE(overlay->isVisible());
    QTest::mouseClick(scene, Qt::LeftButton, Qt::NoModifier, centreInScene(overlay));
    ASSERT_TRUE(waitForState(*bob, ServerConnection::LoadedState));
    EXPECT_FALSE(overlay->isVisible());
}

TEST_F(LobbyTest, TheAnnouncementComesFromTheServicesWebHostOverHttpsWithoutScripts)
{
    ASSERT_TRUE(waitUntil([this] { return !announcementLoaded->isEmpty(); }));
    // The signal's argument tells whether the load succeeded; its arrival alone would also cover a
    // failed one.
    EXPECT_TRUE(announcementLoaded->first().at(0).toBool());
    WebView *view = lobby->announcement();
    EXPECT_EQ(view->url(), QUrl(QStringLiteral("https://%1/blog_info.html").arg(ServiceWithApi::instance().apiHost())));
    EXPECT_EQ(view->title(), QStringLiteral("News"));
    bool requested = false;
    // The host records requests of other kinds too, so the whole record is searched for the page's
    // GET.
    for (const RecordedRequest &request : stub().requests())
        requested |= request.method == QLatin1String("GET") && request.path == QLatin1String("/blog_info.html");
    EXPECT_TRUE(requested);
    QWebSettings *settings = view->settings();
    EXPECT_FALSE(settings->testAttribute(QWebSettings::JavascriptEnabled));
    EXPECT_TRUE(settings->testAttribute(QWebSettings::PrivateBrowsingEnabled));
    EXPECT_EQ(settings->thirdPartyCookiePolicy(), QWebSettings::AlwaysBlockThirdPartyCookies);
}

TEST_F(LobbyTest, ScreenshotOfTheMainWindowWithTheLobbyAndThreeToasts)
{
    using namespace std::chrono_literals;
    Settings::instance()->setSoundEnabled(false);
    Settings::instance()->setNotificationType(Settings::PopupNotification);
    window->setGeometry(QRect(QPoint(0, 30), QSize(1000, 700)));
    lobby->searchField()->setFocus();
    OSDManager *osd = window->osd();
    // An hour keeps the toasts from expiring during the waits before the picture is taken.
    osd->setToastLifetime(1h);
    osd->show(QStringLiteral("100_1@localhost"), QStringLiteral("Alice Archer"), QStringLiteral("Lunch at noon?"), QImage(), 1);
    osd->show(lobbyJid, QStringLiteral("Carol Cook"), QStringLiteral("The <b>release</b> notes are up"), QImage(), 2);
    osd->show(QStringLiteral("100_4@localhost"), QStringLiteral("Dave Dunn"),
              QStringLiteral("A longer message that wraps over more than one line of the toast, to show how it grows."),
              QImage(), 3);
    const QList<OSDView *> toasts = osd->toasts();
    ASSERT_EQ(toasts.size(), 3);
    for (OSDView *toast : toasts)
        ASSERT_TRUE(QTest::qWaitForWindowExposed(toast));
    // Stacked upward: each toast above the one before.
    EXPECT_LT(toasts.at(1)->y(), toasts.at(0)->y());
    // Screen coordinates grow downward, so a smaller y means higher up: the third toast stands
    // above the second, the second above the first.
    EXPECT_LT(toasts.at(2)->y(), toasts.at(1)->y());
    ASSERT_TRUE(waitUntil([&] { return row(lobbyJid) && row(secretJid); }));
    EXPECT_TRUE(shownRooms().contains(QStringLiteral("Lobby")));
    EXPECT_TRUE(shownPeople().contains(QStringLiteral("Alice Archer")));
    QTest::qWait(500); // frames for the picture

    // Window 0 stands for the whole screen, so the toasts, which are windows of their own, are in
    // the picture along with the main window.
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    ASSERT_FALSE(screen.isNull());
    const QString directory = QString::fromStdString(test_paths::built("test-output"));
    ASSERT_TRUE(QDir().mkpath(directory));
    EXPECT_TRUE(screen.save(directory + QStringLiteral("/lobby-with-toasts.png")));
    // With their lifetime of an hour the toasts would not leave by themselves.
    osd->deleteAllNotifications();
}

} // namespace
