// The call window as a real window on an X display of its own, without a media controller: its
// states with their timers, call sound (on a sound server of the test's own) and requests of
// the call flow, the participants and their speaker focus, the peer's profile, keys, the user
// closing it and the geometry it reopens with.
#include "tests/zindle/qtwidget/CallWindowFixture.h"
#include "tests/zindle/qtwidget/UserClose.h"
#include "tests/zindle/support/MessageLog.h"

#include <QPainter>
#include <QPointer>
#include <QSettings>

#include <optional>

namespace {

using namespace calltest;
using State = CallWindow::CallState;

// Long enough never to fire while a case looks at it.
constexpr auto kNeverMs = 3600000ms;

// Replaces just the state timeout and the focus clock; any other field of Timing keeps its
// default. A case that passes no clock hands over an empty function, so cases about the hold time
// must pass their own.
CallWindow::Timing timing(std::chrono::milliseconds stateTimeout, SpeakerFocus::Clock clock = {})
{
    CallWindow::Timing result;
    result.stateTimeout = stateTimeout;
    result.focusClock = std::move(clock);
    return result;
}

// What one setState() out of Calling must cause. Take TheyHungUp: the peer already ended the call,
// so nothing tells them (hangsUp is false), yet the scope is left, the sound stops, no timer
// stays, the camera is withdrawn and the participant goes. MeHungUp differs from it only in
// hangsUp.
struct Transition {
    State to;
    bool hangsUp;        // tells the peer
    bool leavesScope;    // callOver
    bool stopsSound;
    bool timerRuns;      // a state timer runs afterwards (the new one, or still the one of Calling)
    // Expects one unpublish, for the webcam stream, and the local video hidden with it.
    bool withdrawsCamera;
    // Each window has a single participant, so true means exactly one removePerson and an empty
    // participant list.
    bool removesPeople;
};

// Every state entered from a ringing video call with one participant.
const Transition kTransitions[] = {
    {CallWindow::ForeverAlone, false, false, true, false, true, false},
    {CallWindow::InCall, false, false, true, false, false, false},
    {CallWindow::TheyDisconnectOngoing, false, false, true, true, false, false},
    {CallWindow::MeDisconnectOngoing, false, false, true, true, false, false},
    {CallWindow::GreaterThanTlvConnectedStates, false, false, false, true, false, false},
    {CallWindow::TheyDidNotPickUp, true, true, true, false, true, true},
    {CallWindow::TheyHungUp, false, true, true, false, true, true},
    {CallWindow::TheyDisconnected, true, true, true, false, true, true},
    {CallWindow::MeDisconnected, false, false, false, true, false, false},
    {CallWindow::DisplayCallError, false, true, true, false, true, true},
    {CallWindow::MeHungUp, true, true, true, false, true, true},
    {CallWindow::ExtraInformationRequested, false, false, false, true, false, false},
    {CallWindow::InvalidCallState, false, false, false, true, false, false},
};

// Walks the table with a fresh window per row, so no row depends on the state, timers or
// participants that another one left. The setup is finished before the spies are made, and then a
// single setState() must produce exactly the counts of the row.
TEST_F(CallWindowTest, EachStateStopsTheSoundStartsTimersAndAsksTheCallFlowAsItShould)
{
    for (const Transition &row : kTransitions) {
        // The enum key is the expected value both for the announced state and for the window's
        // state property, so renaming an enumerator changes what state() must return.
        const QString key = QString::fromLatin1(QMetaEnum::fromType<State>().valueToKey(row.to));
        SCOPED_TRACE(key.toStdString());
        CallWindow window(nullptr, QImage(), true, timing(kNeverMs));
        window.setTheirJid(QStringLiteral("bob@example.com"));
        window.setScope(QStringLiteral("scope-1"));
        window.addRemoteVideoSink(QStringLiteral("bob@example.com"), QStringLiteral("sink-b"), QStringLiteral("Bob"));
        ASSERT_EQ(window.callState(), CallWindow::Calling);
        // Waits for the sound before changing the state. Without it, a row that expects silence
        // could pass because the ring had not started yet.
        ASSERT_TRUE(QTest::qWaitFor(ringing, kWaitMs));
        // Made after the setup, so the counts hold nothing from setting the jid and the scope or
        // from adding Bob.
        Requests requests(window);
        QSignalSpy removed(&window, &CallWindow::removePerson);

        window.setState(row.to);

        EXPECT_EQ(window.callState(), row.to);
        EXPECT_EQ(requests.stateKeys(), QStringList(key));
        EXPECT_EQ(window.state(), key);
        ASSERT_EQ(requests.hangUps.count(), row.hangsUp ? 1 : 0);
        if (row.hangsUp) {
            EXPECT_EQ(requests.hangUps.at(0).at(0).toString(), QStringLiteral("bob@example.com"));
        }
        ASSERT_EQ(requests.callOvers.count(), row.leavesScope ? 1 : 0);
        if (row.leavesScope) {
            EXPECT_EQ(requests.callOvers.at(0), QVariantList({QStringLiteral("scope-1"), QStringLiteral("bob@example.com")}));
        }
        // One timer, not merely some timer: a state with a timeout of its own must replace the
        // timer of Calling. If both ran, the size would be 2 and the older one could end the call
        // early.
        EXPECT_EQ(stateTimers(window, kNeverMs).size(), row.timerRuns ? 1 : 0);
        EXPECT_EQ(Requests::media(requests.unpublishes),
                  row.withdrawsCamera ? QList<TolvioController::Media>{TolvioController::WebcamStream}
                                      : QList<TolvioController::Media>{});
        EXPECT_EQ(window.showLocalVideo(), !row.withdrawsCamera);
        // Entering a state may withdraw media, but in none of these rows does it ask to publish
        // any.
        EXPECT_TRUE(requests.publishes.isEmpty());
        EXPECT_EQ(removed.count(), row.removesPeople ? 1 : 0);
        // True rows must have emptied the list; false rows must still hold Bob, so the comparison
        // checks both directions.
        EXPECT_EQ(window.remoteVideoSinks().isEmpty(), row.removesPeople);
        if (row.stopsSound) {
            EXPECT_TRUE(QTest::qWaitFor([] { return !ringing(); }, kWaitMs));
        } else {
            // The loop replays the sound, with moments between plays when nothing plays.
            EXPECT_TRUE(QTest::qWaitFor(ringing, kWaitMs));
        }
    }
}

TEST_F(CallWindowTest, ANewWindowRingsAndGivesUpWhenNobodyAnswers)
{
    {
        // Made without a Timing, so this block pins the defaults a real call gets, among them the
        // 25 second timer for an unanswered one.
        CallWindow normal(nullptr, QImage(), false);
        EXPECT_EQ(normal.state(), QStringLiteral("Calling"));
        EXPECT_EQ(stateTimers(normal, 25000ms).size(), 1);
        EXPECT_EQ(normal.title(), QStringLiteral("Zindle"));
        EXPECT_EQ(normal.minimumSize(), QSize(380, 280));
        EXPECT_EQ(normal.status(), QQuickView::Ready);
    }
    // The first window's end stopped its sound.
    EXPECT_TRUE(QTest::qWaitFor([] { return !ringing(); }, kWaitMs));

    // The window starts its timer as it is made, so the spy follows at once.
    auto *window = new CallWindow(nullptr, QImage(), false, timing(200ms));
    // The spies are made right after the window and before anything lets the event loop run, so
    // the change of state at 200 ms cannot slip past them.
    Requests requests(*window);
    window->setTheirJid(QStringLiteral("bob@example.com"));
    window->setScope(QStringLiteral("scope-1"));
    // The ring starts once the call flow had its turn, before the state timer can end it.
    QCoreApplication::sendPostedEvents(window);
    EXPECT_TRUE(QTest::qWaitFor(ringing, kWaitMs));
    // Nothing here sets the state: the 200 ms timer of Calling has to move the window on by
    // itself.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->callState() == CallWindow::TheyDidNotPickUp; }, kWaitMs));
    // A single entry shows that the timeout leads straight to the ended state, with no state
    // announced in between.
    EXPECT_EQ(requests.stateKeys(), QStringList(QStringLiteral("TheyDidNotPickUp")));
    ASSERT_EQ(requests.hangUps.count(), 1);
    EXPECT_EQ(requests.callOvers.count(), 1);
    EXPECT_TRUE(QTest::qWaitFor([] { return !ringing(); }, kWaitMs));
    // The timer must be gone as well as expired, or a repeating one would time out again in the
    // ended state.
    EXPECT_TRUE(stateTimers(*window, 200ms).isEmpty());

    // An ended call's window leaves nothing to end when it goes.
    delete window;
    // The spies keep what they recorded after their window is deleted. The count is still the 1
    // from the timeout, so the destructor sent no second callOver.
    EXPECT_EQ(requests.callOvers.count(), 1);
}

// The call flow answers (or joins) in the turn the window is made: no ring-back starts, so no
// sound holds the speaker as the call's audio starts. A call placed rings.
TEST_F(CallWindowTest, ACallBeingAnsweredOrJoinedNeverRings)
{
    // Counts in the sound server's log the streams made since it started. Unlike ringing(), which
    // tells of the present moment, the log also gives away a sound that began and stopped at once.
    const auto streamsMade = [this] { return QByteArray::fromStdString(pulse.log()).count("Created input "); };
    {
        CallWindow answered(nullptr, QImage(), false, timing(kNeverMs));
        // Has to come before events are processed: the ring is started from the event loop, not
        // from the constructor, which leaves the call flow this one turn to prevent it.
        answered.setAnswered(true);
        CallWindow joined(nullptr, QImage(), false, timing(kNeverMs));
        joined.setState(CallWindow::ForeverAlone);
        // A sound is started by the time the player returns: the server made its stream.
        QCoreApplication::sendPostedEvents();
        // Being answered leaves the state at Calling, so for this window the silence must come
        // from the flag. The joined window gets it from leaving Calling instead.
        EXPECT_EQ(answered.callState(), CallWindow::Calling);
    }
    EXPECT_EQ(streamsMade(), 0);

    // The counterpart that gives the zero above its meaning: with the same server and the same log
    // text, a placed call does raise the count.
    CallWindow placed(nullptr, QImage(), false, timing(kNeverMs));
    EXPECT_TRUE(QTest::qWaitFor(ringing, kWaitMs));
    // At least one, because the sound is replayed and may have made further streams by now.
    EXPECT_GE(streamsMade(), 1);
}

TEST_F(CallWindowTest, SettingTheCurrentStateChangesNothing)
{
    CallWindow window(nullptr, QImage(), false, timing(kNeverMs));
    // Keeps the timer objects themselves, not just their number, for the comparison at the end.
    const QList<QTimer *> timers = stateTimers(window, kNeverMs);
    ASSERT_EQ(timers.size(), 1);
    Requests requests(window);

    window.setState(CallWindow::Calling);

    EXPECT_TRUE(requests.states.isEmpty());
    // Comparing pointers shows that the same timer is still there. A timer stopped and made anew
    // would also give a size of 1, but it would have given the call more time to be answered.
    EXPECT_EQ(stateTimers(window, kNeverMs), timers);
}

// The peer's connection drops twice. The first time it returns before the timeout, the second time
// it does not, and only that second drop may end the call.
TEST_F(CallWindowTest, ComingBackFromThePeersReconnectionStopsItsTimer)
{
    CallWindow window(nullptr, QImage(), false, timing(300ms));
    window.setTheirJid(QStringLiteral("bob@example.com"));
    Requests requests(window);
    window.setState(CallWindow::InCall);
    window.setState(CallWindow::TheyDisconnectOngoing);
    ASSERT_EQ(stateTimers(window, 300ms).size(), 1);
    window.setState(CallWindow::InCall);
    // A timer left running here would end a call that had recovered, 300 ms after the first drop.
    EXPECT_TRUE(stateTimers(window, 300ms).isEmpty());

    // A later reconnection waits its own full time.
    window.setState(CallWindow::TheyDisconnectOngoing);
    ASSERT_EQ(stateTimers(window, 300ms).size(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.callState() == CallWindow::TheyDisconnected; }, kWaitMs));
    // The whole path in order: each entry is one change, and TheyDisconnected comes last and once,
    // although two timers were started on the way.
    EXPECT_EQ(requests.stateKeys(), QStringList({"InCall", "TheyDisconnectOngoing", "InCall", "TheyDisconnectOngoing",
                                                 "TheyDisconnected"}));
    // Both requests belong to the final TheyDisconnected. The two drops and the recovery add
    // nothing to either count.
    EXPECT_EQ(requests.hangUps.count(), 1);
    EXPECT_EQ(requests.callOvers.count(), 1);
}

// The mirror image of the peer's reconnection: when the own side is lost, the timeout leads to
// MeDisconnected, which sends neither a hang up nor a callOver.
TEST_F(CallWindowTest, LosingTheOwnConnectionStopsSharingAndEndsWithoutHangingUp)
{
    CallWindow window(nullptr, QImage(), false, timing(200ms));
    window.setTheirJid(QStringLiteral("bob@example.com"));
    window.setState(CallWindow::InCall);
    // Starting to share is announced by publishWindow, which the test watches with a spy of its
    // own.
    QSignalSpy sharedWindows(&window, &CallWindow::publishWindow);
    window.startSharing(QStringLiteral("screen-0"));
    ASSERT_EQ(sharedWindows.count(), 1);
    EXPECT_TRUE(window.screenSharing());
    // Made after sharing began, so what it records comes from losing the connection.
    Requests requests(window);

    window.setState(CallWindow::MeDisconnectOngoing);
    EXPECT_FALSE(window.screenSharing());
    // The screen alone is withdrawn, and already at the start of the reconnection, not when it
    // fails.
    EXPECT_EQ(Requests::media(requests.unpublishes), QList<TolvioController::Media>{TolvioController::ScreenStream});
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.callState() == CallWindow::MeDisconnected; }, kWaitMs));
    // Agrees with the MeDisconnected row of the table, this time reached through the timer instead
    // of a direct setState().
    EXPECT_EQ(requests.hangUps.count(), 0);
    EXPECT_EQ(requests.callOvers.count(), 0);
}

TEST_F(CallWindowTest, AnotherPeerEndsTheActiveCallFirst)
{
    CallWindow window(nullptr, QImage(), false, timing(kNeverMs));
    Requests requests(window);
    window.setTheirJid(QStringLiteral("bob@example.com"));
    window.setScope(QStringLiteral("scope-1"));
    // The first jid replaces an empty one, so there is no call to end yet.
    EXPECT_EQ(requests.callOvers.count(), 0);

    window.setTheirJid(QStringLiteral("carol@example.com"));
    ASSERT_EQ(requests.callOvers.count(), 1);
    // The request still names Bob and his scope although Carol is being set, so the old call has
    // to be ended before the jid and scope are overwritten.
    EXPECT_EQ(requests.callOvers.at(0), QVariantList({QStringLiteral("scope-1"), QStringLiteral("bob@example.com")}));
    ASSERT_EQ(requests.hangUps.count(), 1);
    EXPECT_EQ(requests.hangUps.at(0).at(0).toString(), QStringLiteral("bob@example.com"));
    // The scope belonged to Bob's call and goes with it; the call flow has to set a new one for
    // Carol.
    EXPECT_TRUE(window.scope().isEmpty());
    EXPECT_EQ(window.theirJid(), QStringLiteral("carol@example.com"));

    // An ended call has nothing left to end.
    window.setState(CallWindow::TheyHungUp);
    window.setTheirJid(QStringLiteral("dave@example.com"));
    EXPECT_EQ(requests.hangUps.count(), 1);
    // Two in all: one from switching to Carol and one from TheyHungUp. Switching to Dave adds
    // none, and the hang ups stay at the 1 sent to Bob, since TheyHungUp does not tell the peer.
    EXPECT_EQ(requests.callOvers.count(), 2);
}

// Runs the same steps for a one to one call and a group video. The participants and the focus
// behave alike in both; the difference shows when the last person leaves.
TEST_F(CallWindowTest, ParticipantsAreAddedReplacedAndRemovedOncePerJid)
{
    for (const bool group : {false, true}) {
        SCOPED_TRACE(group ? "group video" : "one to one");
        CallWindow window(nullptr, QImage(), true, timing(kNeverMs));
        window.setGroupCall(group);
        // Leaves Calling before anyone is added, so that ending up in ForeverAlone can be told
        // from having stayed in the call.
        window.setState(CallWindow::InCall);
        QSignalSpy added(&window, &CallWindow::addPerson);
        QSignalSpy removed(&window, &CallWindow::removePerson);
        QSignalSpy listChanged(&window, &CallWindow::remoteVideoSinksChanged);
        QSignalSpy sinkChanged(&window, &CallWindow::personVideoSinkChanged);
        QSignalSpy focusChanged(&window, &CallWindow::focusedJidChanged);
        Requests requests(window);
        const QString ann = QStringLiteral("ann@example.com"), ben = QStringLiteral("ben@example.com");

        window.addRemoteVideoSink(ann, QStringLiteral("sink-1"), QStringLiteral("Ann"));
        ASSERT_EQ(added.count(), 1);
        const QVariantMap person{{"jid", ann}, {"sinkId", "sink-1"}, {"name", "Ann"}};
        EXPECT_EQ(added.at(0).at(0).toMap(), person);
        EXPECT_EQ(window.remoteVideoSinks(), QVariantList({person}));
        // The first participant gets the focus at once, without having spoken.
        EXPECT_EQ(window.focusedJid(), ann);
        EXPECT_EQ(focusChanged.count(), 1);

        window.addRemoteVideoSink(ann, QStringLiteral("sink-1"), QStringLiteral("Ann"));
        // Still 1 from the first add: the same jid, sink and name again is no change and must not
        // make the scene rebuild its list.
        EXPECT_EQ(listChanged.count(), 1);
        window.addRemoteVideoSink(ann, QStringLiteral("sink-2"), QStringLiteral("Ann"));
        ASSERT_EQ(sinkChanged.count(), 1);
        // A known jid with another sink keeps its place in the list and is announced with the new
        // sink id, not as a person added.
        EXPECT_EQ(sinkChanged.at(0), QVariantList({ann, QStringLiteral("sink-2")}));
        window.addRemoteVideoSink(ann, QStringLiteral("sink-2"), QStringLiteral("Ann Archer"));
        EXPECT_EQ(sinkChanged.count(), 1);
        // Three changes: Ann added, her sink replaced, her name replaced. The identical add
        // between them counts for nothing, and a new name alone does not report a new sink.
        EXPECT_EQ(listChanged.count(), 3);
        EXPECT_EQ(added.count(), 1);
        EXPECT_EQ(window.remoteVideoSinks().size(), 1);

        window.addRemoteVideoSink(ben, QStringLiteral("sink-3"), QString());
        EXPECT_EQ(added.count(), 2);
        // A second participant does not take the focus from the first just by arriving.
        EXPECT_EQ(window.focusedJid(), ann);

        // The focus leaves with Ann and passes to Ben, quiet as he is.
        window.removeRemoteVideoSink(ann);
        EXPECT_EQ(window.focusedJid(), ben);
        window.removeRemoteVideoSink(ben);
        EXPECT_TRUE(window.focusedJid().isEmpty());
        // Ann, then Ben, then nobody: one signal for each, the last carrying the change to an
        // empty jid.
        EXPECT_EQ(focusChanged.count(), 3);
        EXPECT_EQ(removed.count(), 2);
        EXPECT_TRUE(window.remoteVideoSinks().isEmpty());
        // The last one gone leaves a group video empty, which withdraws the camera.
        EXPECT_EQ(window.callState(), group ? CallWindow::ForeverAlone : CallWindow::InCall);
        // Follows from the state above: ForeverAlone withdraws the camera, while a one to one call
        // stays in InCall and keeps sharing it.
        EXPECT_EQ(Requests::media(requests.unpublishes),
                  group ? QList<TolvioController::Media>{TolvioController::WebcamStream}
                        : QList<TolvioController::Media>{});
    }
}

// After the user left a room's video, the engine still tells of the others leaving: the ended
// window stays ended instead of coming back as alone in the call.
TEST_F(CallWindowTest, OthersLeavingAfterTheUserLeftTheRoomsVideoKeepItEnded)
{
    CallWindow window(nullptr, QImage(), true, timing(kNeverMs));
    // Needed for the case to mean anything: losing the last participant leads to ForeverAlone in a
    // group video, not in a one to one call.
    window.setGroupCall(true);
    window.setState(CallWindow::InCall);
    const QString ann = QStringLiteral("ann@example.com");
    window.addRemoteVideoSink(ann, QStringLiteral("sink-1"), QStringLiteral("Ann"));

    window.hangUp();
    ASSERT_EQ(window.callState(), CallWindow::MeHungUp);
    window.removeRemoteVideoSink(ann);
    EXPECT_EQ(window.callState(), CallWindow::MeHungUp);
}

// One side of the hold time's boundary: the time between two reports and whether Ben has the focus
// after the second.
struct FocusCase {
    int msBetweenReports;
    bool benFocused;
};

// Ann, added first, has the focus; Ben speaks louder on average in the second report.
TEST_F(CallWindowTest, TheLouderSpeakerGetsTheFocusOnlyAfterTheHoldTime)
{
    // The limit itself is excluded: at exactly 2000 ms Ann keeps the focus, one millisecond more
    // lets Ben have it.
    for (const FocusCase &row : {FocusCase{2000, false}, FocusCase{2001, true}}) {
        SCOPED_TRACE(row.msBetweenReports);
        // The window's clock reads this variable by reference, so it is declared before the window
        // and outlives it. No real time passes; the case moves the clock by hand.
        auto now = 0ms;
        CallWindow window(nullptr, QImage(), true, timing(kNeverMs, [&now] { return now; }));
        const QString ann = QStringLiteral("ann@example.com"), ben = QStringLiteral("ben@example.com");
        window.addRemoteVideoSink(ann, QStringLiteral("sink-1"), QStringLiteral("Ann"));
        window.addRemoteVideoSink(ben, QStringLiteral("sink-2"), QStringLiteral("Ben"));
        // Made after both were added, so the focus Ann received on arrival is not counted.
        QSignalSpy focusChanged(&window, &CallWindow::focusedJidChanged);

        window.onSpeechActivity({}, {{ann, 60}, {ben, 40}});
        now += std::chrono::milliseconds(row.msBetweenReports);
        // Ann has (60 + 60) / 2 = 60 and Ben (40 + 90) / 2 = 65. Ben is the louder in both rows,
        // so time alone decides between them.
        window.onSpeechActivity({}, {{ann, 60}, {ben, 90}}); // averages 60 and 65

        EXPECT_EQ(window.focusedJid(), row.benFocused ? ben : ann);
        EXPECT_EQ(focusChanged.count(), row.benFocused ? 1 : 0);
    }
}

// Ann's one loud report outweighs Ben's steady 55 while it is among her last six levels.
TEST_F(CallWindowTest, OnlyTheLastSixLevelsOfASpeakerCount)
{
    auto now = 0ms;
    CallWindow window(nullptr, QImage(), true, timing(kNeverMs, [&now] { return now; }));
    const QString ann = QStringLiteral("ann@example.com"), ben = QStringLiteral("ben@example.com");
    window.addRemoteVideoSink(ann, QStringLiteral("sink-1"), QStringLiteral("Ann"));
    window.addRemoteVideoSink(ben, QStringLiteral("sink-2"), QStringLiteral("Ben"));
    // Six reports later this 600 must have dropped out, whatever its size.
    window.onSpeechActivity({}, {{ann, 600}, {ben, 55}});
    for (int report = 2; report <= 6; ++report) {
        // Each step exceeds the 2000 ms hold time, so when Ann keeps the focus it is her average
        // that holds it, not the wait.
        now += 2001ms;
        window.onSpeechActivity({}, {{ann, 0}, {ben, 55}});
        ASSERT_EQ(window.focusedJid(), ann) << "report " << report; // 600 / report >= 100
    }
    // The seventh report pushes the 600 out. Ann's last six levels are all 0, Ben's average is 55,
    // and the focus moves. In the sixth report she still had 600 / 6 = 100.
    now += 2001ms;
    window.onSpeechActivity({}, {{ann, 0}, {ben, 55}});
    EXPECT_EQ(window.focusedJid(), ben);
}

// A profile with a photo of one colour, or none for an invalid colour.
Profile profileOf(const QString &jid, const QString &name, const QColor &photoColour = QColor())
{
    Profile profile;
    profile.setJid(jid);
    profile.setName(name);
    if (photoColour.isValid()) {
        // Each call makes a new image, and with it a new cache key, from which the window's
        // picture address is built.
        QImage photo(4, 4, QImage::Format_RGB32);
        photo.fill(photoColour);
        profile.setPhoto(photo);
    }
    return profile;
}

TEST_F(CallWindowTest, OnlyThePeersChangedProfileIsTaken)
{
    const QString bob = QStringLiteral("bob@example.com");
    CallWindow window(nullptr, QImage(), false, timing(kNeverMs));
    window.setTheirJid(bob);
    QSignalSpy nameChanged(&window, &CallWindow::theirNameChanged);
    QSignalSpy imageChanged(&window, &CallWindow::theirProfileImageChanged);
    EXPECT_TRUE(window.theirProfileImage().isEmpty());

    // Another person's profile is ignored by its jid, so the name stays empty.
    window.setProfile(profileOf(QStringLiteral("eve@example.com"), QStringLiteral("Eve")));
    EXPECT_TRUE(window.theirName().isEmpty());

    window.setProfile(profileOf(bob, QStringLiteral("Bob Baker")));
    ASSERT_EQ(nameChanged.count(), 1);
    EXPECT_EQ(nameChanged.at(0).at(0).toString(), QStringLiteral("Bob Baker"));
    EXPECT_EQ(imageChanged.count(), 0);
    // The same content in a newly built profile must not be announced again; what counts is the
    // name, not the object.
    window.setProfile(profileOf(bob, QStringLiteral("Bob Baker")));
    EXPECT_EQ(nameChanged.count(), 1);

    const Profile withPhoto = profileOf(bob, QStringLiteral("Bob Baker"), Qt::red);
    window.setProfile(withPhoto);
    EXPECT_EQ(nameChanged.count(), 1);
    EXPECT_EQ(imageChanged.count(), 1);
    const QUrl first = window.theirProfileImage();
    // The address carries the photo's cache key in base 36. QML loads an image again when its
    // address changes, so the key is what makes a new photo appear.
    EXPECT_EQ(first.toString(),
              QStringLiteral("image://profileimage/") + QString::number(withPhoto.photo().cacheKey(), 36));

    window.setProfile(profileOf(bob, QStringLiteral("Bob Baker"), Qt::blue));
    EXPECT_EQ(imageChanged.count(), 2);
    // Red and blue are separate images, so their keys and therefore the addresses differ.
    EXPECT_NE(window.theirProfileImage(), first);
}

// The profile manager hands out the cached profile and later sets the downloaded photo on that
// same shared record before announcing it again.
TEST_F(CallWindowTest, APhotoArrivingOnTheProfileAlreadyGivenIsShown)
{
    const QString bob = QStringLiteral("bob@example.com");
    CallWindow window(nullptr, QImage(), false, timing(kNeverMs));
    window.setTheirJid(bob);
    Profile cached = profileOf(bob, QStringLiteral("Bob Baker"));
    window.setProfile(cached);
    QSignalSpy imageChanged(&window, &CallWindow::theirProfileImageChanged);

    QImage photo(4, 4, QImage::Format_RGB32);
    photo.fill(Qt::green);
    // As the record is shared, a profile the window kept from the first call may already hold this
    // photo too. Comparing the kept profile with the new one could then find no difference, so the
    // window has to notice the change some other way.
    cached.setPhoto(photo);
    window.setProfile(cached);

    EXPECT_EQ(imageChanged.count(), 1);
    EXPECT_EQ(window.theirProfileImage().toString(),
              QStringLiteral("image://profileimage/") + QString::number(photo.cacheKey(), 36));
}

TEST_F(CallWindowTest, TogglesAskToPublishAndWithdrawTheMicrophoneAndCamera)
{
    // A video call, so the camera starts out on and the first toggle of each device switches it
    // off.
    CallWindow window(nullptr, QImage(), true, timing(kNeverMs));
    Requests requests(window);
    QSignalSpy micChanged(&window, &CallWindow::micEnabledChanged);
    QSignalSpy webcamChanged(&window, &CallWindow::webcamEnabledChanged);

    window.toggleMic();
    EXPECT_FALSE(window.micEnabled());
    window.toggleMic();
    EXPECT_TRUE(window.micEnabled());
    EXPECT_EQ(micChanged.count(), 2);
    window.toggleWebcam();
    EXPECT_FALSE(window.webcamEnabled());
    // The local picture follows the camera: hidden while it is off, back when it is on.
    EXPECT_FALSE(window.showLocalVideo());
    window.toggleWebcam();
    EXPECT_TRUE(window.webcamEnabled());
    EXPECT_TRUE(window.showLocalVideo());
    ASSERT_EQ(webcamChanged.count(), 2);
    // The signal carries the new value: false for switching off, then true.
    EXPECT_FALSE(webcamChanged.at(0).at(0).toBool());
    EXPECT_TRUE(webcamChanged.at(1).at(0).toBool());

    // One request per toggle, in the order of the clicks: switching off asks to withdraw the
    // stream, switching on asks to publish it.
    EXPECT_EQ(Requests::media(requests.unpublishes),
              QList<TolvioController::Media>({TolvioController::MicStream, TolvioController::WebcamStream}));
    EXPECT_EQ(Requests::media(requests.publishes),
              QList<TolvioController::Media>({TolvioController::MicStream, TolvioController::WebcamStream}));
}

TEST_F(CallWindowTest, KeyFTogglesFullScreenAndEscapeLeavesIt)
{
    CallWindow window(nullptr, QImage(), false, timing(kNeverMs));
    showAndWait(window);
    QTest::keyClick(&window, Qt::Key_F);
    EXPECT_TRUE(window.windowStates() & Qt::WindowFullScreen);
    QTest::keyClick(&window, Qt::Key_F);
    EXPECT_FALSE(window.windowStates() & Qt::WindowFullScreen);
    // Back to full screen for the third time of pressing F, so that Escape has something to leave.
    QTest::keyClick(&window, Qt::Key_F);
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_FALSE(window.windowStates() & Qt::WindowFullScreen);
}

TEST_F(CallWindowTest, TheUserClosingTheWindowHangsUpAndHidesIt)
{
    CallWindow window(nullptr, QImage(), false, timing(kNeverMs));
    window.setTheirJid(QStringLiteral("bob@example.com"));
    window.setState(CallWindow::InCall);
    showAndWait(window);
    Requests requests(window);

    ASSERT_TRUE(closeAsTheUser(&window));
    // Closing by the user hides the window but does not delete it, which also matters here because
    // it lives on the stack.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.isVisible(); }, kWaitMs));
    EXPECT_EQ(window.callState(), CallWindow::MeHungUp);
    // The close must run through the normal hang up, so the peer is told exactly once.
    EXPECT_EQ(requests.hangUps.count(), 1);
}

TEST_F(CallWindowTest, TheWindowReopensWithTheGeometryItHadWhenItWasDestroyed)
{
    // Installed before the first window, because the constructor logs whether it restores a
    // geometry.
    MessageLog log;
    const QRect placed(120, 90, 640, 420);
    {
        CallWindow first(nullptr, QImage(), false, timing(kNeverMs));
        EXPECT_TRUE(log.contains(QtDebugMsg, QStringLiteral("not restoring, resizing")));
        EXPECT_EQ(first.size(), QSize(800, 600));
        first.setGeometry(placed);
        showAndWait(first);
        // The X server applies a geometry asynchronously, so the test waits until the window
        // reports it before the block ends and the geometry is saved.
        ASSERT_TRUE(QTest::qWaitFor([&] { return first.geometry() == placed; }, kWaitMs));
        EXPECT_EQ(first.windowSize(), QSizeF(placed.size()));
    }
    // The first window is gone at this point, so its destructor has written the geometry to the
    // settings.
    EXPECT_EQ(QSettings().value(QStringLiteral("videoWindowGeometry")).toRect(), placed);
    CallWindow second(nullptr, QImage(), false, timing(kNeverMs));
    // The log still holds the first window's messages, but its text, "not restoring, resizing",
    // does not contain this one, so the match must come from the second window.
    EXPECT_TRUE(log.contains(QtDebugMsg, QStringLiteral("restoring geometry")));
    EXPECT_EQ(second.geometry(), placed);
}

TEST_F(CallWindowTest, CloseDeletesTheWindowAndADestroyedActiveCallIsOver)
{
    // The pointer turns null when the window is deleted, which is how the test sees the end of a
    // window it does not delete itself.
    QPointer<CallWindow> window = new CallWindow(nullptr, QImage(), false, timing(kNeverMs));
    window->setTheirJid(QStringLiteral("bob@example.com"));
    window->setScope(QStringLiteral("scope-1"));
    window->setState(CallWindow::InCall);
    Requests requests(*window);
    window->closeWindow();
    // Deletion may wait for the event loop, so it is polled for instead of expected on return from
    // closeWindow().
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }, kWaitMs));
    ASSERT_EQ(requests.callOvers.count(), 1);
    EXPECT_EQ(requests.callOvers.at(0), QVariantList({QStringLiteral("scope-1"), QStringLiteral("bob@example.com")}));
    // Unlike a close by the user, destroying the window reports the call as over but does not ask
    // to hang up.
    EXPECT_EQ(requests.hangUps.count(), 0);
}

} // namespace
