// Three real zindle programs on the test's own X display, Alice's, Bob's and Carol's, each signed
// in to the local chat service, meet in the Lobby's group video through the local media service
// with the engine's synthetic cameras, driven as people would: each opens the Lobby (Ctrl+N, its
// name, Return) and clicks its page's "Join Video Room"; each call window shows a camera picture
// of the others; Carol picks her display in her call window's screen dialog and shares it, and the
// others' call windows show it instead of a camera; then everyone hangs up. The call windows are
// kept as test-output/group_video_programs_*.png, the programs' output beside them as .log.
#include "tests/zindle/qtwidget/endtoend/CallWindowOnScreen.h"
#include "tests/zindle/qtwidget/endtoend/ProgramCallTest.h"
#include "tests/zindle/qtwidget/endtoend/ScreenPictures.h"
#include "tests/zindle/qtwidget/endtoend/Xdotool.h"
#include "tests/zindle/support/CameraPattern.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

const QString lobbyJid = QStringLiteral("100_lobby@conference.localhost");
const QString aliceJid = QStringLiteral("100_1@localhost");
const QString bobJid = QStringLiteral("100_2@localhost");
const QString carolJid = QStringLiteral("100_3@localhost");

// The room page's "Join Video Room" spans its right column above the guest access box, near the
// main window's bottom right corner.
const QPoint joinVideoRoomFromBottomRight(120, 36);

// The screen dialog: its first source's cell (its selection colour shows at the cell's edge,
// outside the picture), and its "Share screen" button left of "Cancel" at the bottom right.
const QSize screenDialogSize(725, 525);
const QPoint firstSource(185, 135);
const QPoint firstSourceEdge(14, 14);
const QPoint shareButtonFromBottomRight(142, 22);
const QColor selectedSource(0x2d, 0x6e, 0xc8);

// The client's note of the engine's news of the participant's camera or shared screen.
QString camerasArrived(const QString &participant)
{
    return QStringLiteral("\"%1\" true true false TolvioController::WebcamStream").arg(participant);
}

QString sharedScreenArrived(const QString &participant)
{
    return QStringLiteral("\"%1\" true true true TolvioController::ScreenStream").arg(participant);
}

// The bottom row holds, from the right, the own camera's view and the other participant's box
// beside it (the focused one fills the focused video), each 162 x 122, 10 and 11 pixels apart.
QRect secondParticipantsBox(const QSize &window)
{
    return QRect(window.width() - 10 - 162 - 11 - 162 + 1, window.height() - 10 - 122 + 1, 160, 120);
}

// Both other participants' cameras: one in the focused video, the other in its box in the row.
bool showsBothCameras(Xdotool::Window call)
{
    const QImage picture = ScreenPictures::grab(call);
    return CallWindowOnScreen::showsCameraPicture(call)
           && CameraPattern::covers(picture, secondParticipantsBox(picture.size()));
}

// The camera in the other participant's box keeps moving: its pictures keep coming.
bool secondCameraKeepsMoving(Xdotool::Window call)
{
    CameraPattern::BarMoves bar;
    return QTest::qWaitFor(
        [&] {
            const QImage picture = ScreenPictures::grab(call);
            return bar.see(picture, secondParticipantsBox(picture.size())) >= CameraPattern::kMovesOfAStream;
        },
        testTimeLeftMs());
}

// The shared display shows the main windows' light pages over its black root: a picture of it
// fills part of the focused video with light pixels, where a camera is grey and no video black.
bool showsSharedDisplay(Xdotool::Window call)
{
    const QImage picture = ScreenPictures::grab(call);
    const QRect area = CallWindowOnScreen::focusedVideoArea(picture.size()).intersected(picture.rect());
    int samples = 0;
    int light = 0;
    for (int y = area.top(); y <= area.bottom(); y += 4) {
        for (int x = area.left(); x <= area.right(); x += 2) {
            const QRgb pixel = picture.pixel(x, y);
            ++samples;
            light += qMin(qRed(pixel), qMin(qGreen(pixel), qBlue(pixel))) >= 200;
        }
    }
    return !CallWindowOnScreen::showsCameraPicture(call) && light * 10 >= samples;
}

class GroupVideoProgramsTest : public ProgramCallTest
{
protected:
    GroupVideoProgramsTest() : ProgramCallTest(QStringLiteral("group_video_programs_")) {}

    QList<Participant> participants() override
    {
        return {{QStringLiteral("alice"), &alice}, {QStringLiteral("bob"), &bob}, {QStringLiteral("carol"), &carol}};
    }

    // Opens the Lobby's page from the join dialog and clicks its "Join Video Room" until the call
    // window opens.
    static Xdotool::Window joinTheLobbysVideo(CallingClient &client)
    {
        const Xdotool::Window main = client.mainWindow();
        const QList<Xdotool::Window> shown = client.windows();
        if (!Xdotool::raise(main) || !Xdotool::focus(main) || !Xdotool::key(QStringLiteral("ctrl+n")))
            return 0;
        const Xdotool::Window joinDialog = client.waitForWindow([](const QSize &) { return true; }, shown);
        if (joinDialog == 0 || !Xdotool::focus(joinDialog) || !Xdotool::type(QStringLiteral("Lobby"))
            || !Xdotool::key(QStringLiteral("Return"))
            || !client.waitForOutput(QStringLiteral("trying to join \"%1\"").arg(lobbyJid)))
            return 0;
        const QSize size = Xdotool::geometry(main).size();
        const QPoint button(size.width() - joinVideoRoomFromBottomRight.x(),
                            size.height() - joinVideoRoomFromBottomRight.y());
        if (!Xdotool::raise(main) || !Xdotool::click(main, button))
            return 0;
        return client.waitForCallWindow();
    }

    // Carol's screen dialog, its first source (her display) selected and shared.
    bool shareTheFirstScreen(Xdotool::Window call)
    {
        const QList<Xdotool::Window> shown = carol.windows();
        if (!CallWindowOnScreen::openScreenShare(call, testTimeLeftMs()))
            return false;
        const Xdotool::Window dialog =
            carol.waitForWindow([](const QSize &size) { return size == screenDialogSize; }, shown);
        if (dialog == 0)
            return false;
        // The sources arrive after the dialog shows: clicked until one is selected.
        const bool selected = QTest::qWaitFor(
            [&] {
                return Xdotool::click(dialog, firstSource)
                       && ScreenPictures::near(ScreenPictures::grab(dialog).pixel(firstSourceEdge), selectedSource.rgb());
            },
            testTimeLeftMs());
        return selected
               && Xdotool::click(dialog, QPoint(screenDialogSize.width() - shareButtonFromBottomRight.x(),
                                                screenDialogSize.height() - shareButtonFromBottomRight.y()));
    }

    // Two side by side below the preview's corner, one below them at the left.
    CallingClient alice{QStringLiteral("alice@example.com"), QStringLiteral("alice-demo-pw"), QRect(0, 0, 500, 380)};
    CallingClient bob{QStringLiteral("bob@example.com"), QStringLiteral("bob-demo-pw"), QRect(512, 220, 500, 380)};
    CallingClient carol{QStringLiteral("carol@example.com"), QStringLiteral("carol-demo-pw"), QRect(0, 388, 500, 380)};
};

TEST_F(GroupVideoProgramsTest, ThreeSeeEachOthersCamerasAndAScreenOneSharesThenLeave)
{
    for (const Participant &participant : participants())
        participant.client->start(services);
    for (const Participant &participant : participants())
        ASSERT_NE(participant.client->waitForMainWindow(), 0u) << participant.name.toStdString() << " did not sign in";

    QList<Xdotool::Window> calls;
    for (const Participant &participant : participants()) {
        calls << joinTheLobbysVideo(*participant.client);
        ASSERT_NE(calls.last(), 0u) << participant.name.toStdString() << " has no call window";
    }
    // The main windows raised to join lie over the call windows opened before.
    for (Xdotool::Window call : calls)
        ASSERT_TRUE(Xdotool::raise(call));
    const Xdotool::Window aliceCall = calls.at(0);
    const Xdotool::Window bobCall = calls.at(1);
    const Xdotool::Window carolCall = calls.at(2);

    // Each one's engine tells of the other two's cameras; each call window shows both.
    EXPECT_TRUE(alice.waitForOutput(camerasArrived(bobJid)) && alice.waitForOutput(camerasArrived(carolJid)));
    EXPECT_TRUE(bob.waitForOutput(camerasArrived(aliceJid)) && bob.waitForOutput(camerasArrived(carolJid)));
    EXPECT_TRUE(carol.waitForOutput(camerasArrived(aliceJid)) && carol.waitForOutput(camerasArrived(bobJid)));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            for (Xdotool::Window call : calls)
                if (!showsBothCameras(call))
                    return false;
            return true;
        },
        testTimeLeftMs()))
        << "the call windows do not all show both other cameras";
    for (int i = 0; i < calls.size(); ++i)
        EXPECT_TRUE(secondCameraKeepsMoving(calls.at(i)))
            << participants().at(i).name.toStdString() << "'s second camera box does not keep moving";
    for (int i = 0; i < calls.size(); ++i)
        ScreenPictures::keep(ScreenPictures::grab(calls.at(i)),
                             QStringLiteral("group_video_programs_") + participants().at(i).name);

    // Carol shares her display: it takes the focused video of the others.
    ASSERT_TRUE(shareTheFirstScreen(carolCall)) << "Carol could not pick her screen";
    EXPECT_TRUE(alice.waitForOutput(sharedScreenArrived(carolJid)));
    EXPECT_TRUE(bob.waitForOutput(sharedScreenArrived(carolJid)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return showsSharedDisplay(aliceCall) && showsSharedDisplay(bobCall); },
                                testTimeLeftMs()))
        << "Alice's or Bob's focused video does not show Carol's display";
    ScreenPictures::keep(ScreenPictures::grab(aliceCall), QStringLiteral("group_video_programs_shared_screen_alice"));
    ScreenPictures::keep(ScreenPictures::grab(bobCall), QStringLiteral("group_video_programs_shared_screen_bob"));

    // Everyone hangs up, Carol first, while sharing.
    for (int i = calls.size() - 1; i >= 0; --i) {
        ASSERT_TRUE(CallWindowOnScreen::hangUp(calls.at(i), testTimeLeftMs())) << "no hang-up button";
        EXPECT_TRUE(participants().at(i).client->waitForOutput(QStringLiteral("Emitting state \"MeHungUp\"")));
    }
    for (const Participant &participant : participants())
        EXPECT_TRUE(participant.client->waitForOutput(QStringLiteral("disconnected successfully")))
            << participant.name.toStdString();
}

} // namespace
