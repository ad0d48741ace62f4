// The call window's scene as the user sees and uses it, on an X display of its own: the status
// texts, the pictures of the real media library's test-pattern camera in the focused area, the
// participants' row and the self-view, the rating stars and feedback form posting to the HTTPS
// stub, and the screen-share dialog over the library's own screen list. Screenshots of the main
// views are kept as screenshots/call_window_*.png beside the test.
#include "tests/support/HttpsStub.h"
#include "tests/support/Multipart.h"
#include "tests/support/TestCa.h"
#include "tests/zindle/qtwidget/CallWindowFixture.h"
#include "tests/zindle/tolvio/RecordingEngine.h"
#include "zindle/common/NativeTolvioEngine.h"
#include "zindle/common/ZinHttpApi.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QXmppElement.h>

namespace {

using namespace calltest;

// The grey that shows where nothing is painted over the window. qRgb() sets full alpha, so
// comparisons with a grabbed pixel mask both sides with 0xffffff and judge the colour alone.
const QRgb kBackground = qRgb(0x33, 0x33, 0x33);

// The inner rectangle spans x 40 to 119 and y 30 to 89 of the 160 by 120 picture, so it is centred
// with a border of the outer colour. The same colour given twice makes a plain picture, which has
// one known colour at every point.
QImage paintedPicture(const QColor &outer, const QColor &inner)
{
    QImage picture(160, 120, QImage::Format_RGB32);
    picture.fill(outer);
    // The painter is a temporary that ends with this statement, so nothing is painting on the
    // picture any more when it is returned.
    QPainter(&picture).fillRect(40, 30, 80, 60, inner);
    return picture;
}

// The jid is the one the tests also give to setTheirJid(), so that peer and profile belong
// together.
Profile bobsProfile()
{
    Profile bob;
    bob.setJid(QStringLiteral("bob@example.com"));
    bob.setName(QStringLiteral("Bob Baker"));
    bob.setPhoto(paintedPicture(QColor(60, 120, 200), QColor(240, 200, 60)));
    return bob;
}

// Reads the item's text property as it stands, so escaped characters and link tags are part of
// what the tests compare. Without the item it returns a marker text: the comparison then fails
// with a readable message instead of following a null pointer.
QString statusText(const CallWindow &window)
{
    QQuickItem *text = findItem(window.contentItem(), QStringLiteral("statusText"));
    return text ? text->property("text").toString() : QStringLiteral("no status text");
}

// Adds the engine to the shared fixture. Only tests that need camera pictures or the screen list
// call startEngine(); the others give their window a null controller and drive it by its setters
// alone.
class CallWindowSceneTest : public CallWindowTest
{
protected:
    // A controller over the real media library, ready for calls.
    std::unique_ptr<TolvioController> startEngine()
    {
        // The raw pointer is kept before the controller takes ownership of the engine in the next
        // statement.
        engine = new RecordingEngine(std::make_unique<NativeTolvioEngine>());
        auto controller = std::make_unique<TolvioController>(std::unique_ptr<TolvioEngine>(engine));
        // Waiting runs the event loop, in which the controller becomes ready. This is an EXPECT
        // because gtest's ASSERT macros return without a value and so cannot stand in a function
        // that returns one; after a timeout the caller still gets the controller.
        EXPECT_TRUE(QTest::qWaitFor([&] { return controller->isReady(); }, kWaitMs));
        return controller;
    }

    // Borrowed: the controller returned by startEngine() owns it, so it is null before that call
    // and must not be used once that controller is gone.
    RecordingEngine *engine = nullptr;
};

// The rating service: the HTTPS stub as the API host of a signed-in user's HTTP API.
class RatingTest : public CallWindowSceneTest
{
protected:
    // The order matters: the stub needs the certificates, and the API is given the stub's address
    // only after the stub has started. The default TLS configuration is changed before any test
    // body can cause a request.
    void SetUp() override
    {
        CallWindowSceneTest::SetUp();
        ca = std::make_unique<TestCa>(dir.path(), QStringLiteral("api"));
        ASSERT_TRUE(ca->isValid());
        stub = std::make_unique<HttpsStub>(*ca, dir.filePath(QStringLiteral("requests.jsonl")));
        ASSERT_TRUE(stub->start());
        // The default configuration holds for the whole process. Its list of authorities is
        // replaced by the test's own, so connections that use the default accept the stub's
        // certificate.
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(QSslCertificate::fromPath(ca->caCertificatePath()));
        QSslConfiguration::setDefaultConfiguration(tls);
        api.setUserId("7");
        api.setApiHost(stub->hostAndPort());
        // The signed-in user's token, handed over as the XML element that the API parses. Its
        // value comes back as the form's "token" field, which the low-rating test compares.
        QXmppElement token;
        token.setTagName(QStringLiteral("token"));
        token.setValue(QStringLiteral("api-token"));
        // Counted in seconds since the epoch and set one hour ahead, far longer than the waits of
        // a test, so the token does not run out while one is running.
        token.setAttribute(QStringLiteral("expiration"),
                           QString::number(QDateTime::currentSecsSinceEpoch() + 3600));
        api.parseAuthTokenElement(token);
    }

    // The ratings posted so far, each its form's values by name, once there are count of them.
    QList<QMap<QString, QByteArray>> ratings(int count) const
    {
        // Captures what stands between the quotes, for example rating from: form-data;
        // name="rating".
        static const QRegularExpression nameParameter(QStringLiteral("name=\"([^\"]*)\""));
        // The result of the wait is dropped on purpose: after a timeout the forms found so far are
        // returned, and the caller's check of the size reports the shortage. More forms than asked
        // for are returned too, so the same check also notices a surplus that has already arrived.
        QList<QMap<QString, QByteArray>> forms;
        (void)QTest::qWaitFor([&] {
            // Each poll reads the stub's whole list of requests again, so forms kept from the poll
            // before would be counted twice.
            forms.clear();
            for (const RecordedRequest &request : stub->requests()) {
                if (request.path != QLatin1String("/api/submit_video_feedback"))
                    continue;
                QMap<QString, QByteArray> form;
                // Keyed by field name: if a form held the same name twice, the later part would
                // replace the earlier one.
                for (const MultipartPart &part : parseMultipart(request.header("Content-Type"), request.body))
                    form.insert(nameParameter.match(QString::fromUtf8(part.header("Content-Disposition"))).captured(1),
                                part.body);
                forms << form;
            }
            return forms.size() >= count;
        }, kWaitMs);
        return forms;
    }

    // An ended call's window with its rating row shown.
    std::unique_ptr<CallWindow> endedCall()
    {
        // The caller owns the window and keeps it in the test body, so it is destroyed before the
        // fixture's api, to which it holds a pointer.
        auto window = std::make_unique<CallWindow>(nullptr, QImage(), false);
        window->setHttpApi(&api);
        window->setTheirJid(QStringLiteral("bob@example.com"));
        window->setProfile(bobsProfile());
        // The window passes through InCall, so that what ends is a call that was under way.
        window->setState(CallWindow::InCall);
        window->setState(CallWindow::MeHungUp);
        // Large enough for the rating row, which the overlap test requires only from 530 by 400
        // up.
        window->resize(640, 480);
        showAndWait(*window);
        return window;
    }

    // Declared before the certificates and the stub, which keep their files in it. Members are
    // destroyed in reverse order, so the folder goes after both of them.
    QTemporaryDir dir;
    std::unique_ptr<TestCa> ca;
    std::unique_ptr<HttpsStub> stub;
    ZinHttpApi api;
    // Taken when the fixture is constructed, which is before SetUp() replaces the default.
    const QSslConfiguration defaultTls = QSslConfiguration::defaultConfiguration();

    // Puts the process-wide configuration back, so that later tests in this process do not inherit
    // the test authority. gtest also calls this when SetUp() ended early with a fatal failure.
    void TearDown() override { QSslConfiguration::setDefaultConfiguration(defaultTls); }
};

// One window goes through the whole course, and each stage builds on the one before: calling, in
// the call with one participant, then with a second one who leaves again.
TEST_F(CallWindowSceneTest, CallingShowsThePeerThenTheFocusedCameraPictureWithTheSelfView)
{
    const std::unique_ptr<TolvioController> controller = startEngine();
    // Declared after the controller, so it is destroyed first and its controller pointer stays
    // valid for its whole life.
    CallWindow window(controller.get(), paintedPicture(QColor(30, 160, 90), Qt::white), true);
    // Connected before refLocalVideo() asks for the camera, since a sink announced earlier would
    // not reach the window.
    QObject::connect(controller.get(), &TolvioController::localVideoStarted, &window, &CallWindow::setLocalVideoSink);
    window.setTheirJid(QStringLiteral("bob@example.com"));
    window.setProfile(bobsProfile());
    window.resize(800, 600);
    showAndWait(window);
    // A spy records only what is emitted after its construction, so it too has to exist before the
    // camera is requested.
    QSignalSpy localStarted(controller.get(), &TolvioController::localVideoStarted);
    controller->refLocalVideo(true);

    // Calling: the peer's picture and name over a progress bar; the own camera in the corner.
    EXPECT_EQ(statusText(window), QStringLiteral("Calling Bob Baker"));
    EXPECT_TRUE(shown(window, QStringLiteral("progressBar")));
    QQuickItem *picture = item(window, QStringLiteral("theirPicture"));
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return picture->property("status").toInt() == 1 /* Image.Ready */; }, kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return localStarted.count() == 1; }, kWaitMs));
    const QString cameraSink = window.localVideoSink();
    ASSERT_FALSE(cameraSink.isEmpty());
    QQuickItem *localVideo = videoIn(window, QStringLiteral("selfView"));
    ASSERT_NE(localVideo, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return localVideo->property("rendering").toBool(); }, kWaitMs));
    EXPECT_FALSE(shown(window, QStringLiteral("ownPicture")));
    EXPECT_FALSE(shown(window, QStringLiteral("focusArea")));
    saveScreenshot(window, QStringLiteral("calling"));

    // In the call, the participant's video (here the same test pattern) fills the window.
    window.setState(CallWindow::InCall);
    window.addRemoteVideoSink(QStringLiteral("bob@example.com"), cameraSink, QStringLiteral("Bob Baker"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(window, QStringLiteral("focusArea")); }, kWaitMs));
    QQuickItem *focusArea = item(window, QStringLiteral("focusArea"));
    QQuickItem *person = videoIn(window, QStringLiteral("person bob@example.com"));
    ASSERT_NE(person, nullptr);
    // The video item lies in the participant's box and the box in the focused area, hence two
    // steps up.
    EXPECT_EQ(person->parentItem()->parentItem(), focusArea);
    EXPECT_EQ(QSizeF(person->width(), person->height()), QSizeF(800, 600));
    EXPECT_FALSE(shown(window, QStringLiteral("callStatus")));
    // The test pattern reaches the middle of the window, where only the status view was.
    EXPECT_TRUE(QTest::qWaitFor([&] { return (window.grabWindow().pixel(400, 300) & 0xffffff) != (kBackground & 0xffffff); },
                                kWaitMs));

    // A second participant waits in the row along the bottom, left of the self-view.
    window.addRemoteVideoSink(QStringLiteral("carol@example.com"), cameraSink, QStringLiteral("Carol"));
    QQuickItem *selfView = item(window, QStringLiteral("selfView"));
    QQuickItem *thumbnails = item(window, QStringLiteral("thumbnails"));
    ASSERT_NE(selfView, nullptr);
    ASSERT_NE(thumbnails, nullptr);
    // The row has two children while Carol's box is in it and one after she is removed, which the
    // end of the test waits for. Her box is the last child.
    ASSERT_TRUE(QTest::qWaitFor([&] { return thumbnails->childItems().size() == 2; }, kWaitMs));
    QQuickItem *carol = thumbnails->childItems().last();
    EXPECT_EQ(QSizeF(carol->width(), carol->height()), QSizeF(162, 122));
    // The row is laid out with the next frame.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return carol->mapToScene(QPointF(carol->width(), carol->height())) == QPointF(selfView->x() - 10, 600 - 10); },
        kWaitMs));
    // In the 800 by 600 window the self-view starts at 628, 468, ten pixels from the right and
    // bottom edges. Carol's box therefore has to end at 618, 590, ten pixels left of it on the
    // same bottom line.
    EXPECT_EQ(QPointF(selfView->x(), selfView->y()), QPointF(800 - 10 - 162, 600 - 10 - 122));

    // The microphone starts unmuted, so a single toggle mutes it.
    window.toggleMic();
    EXPECT_TRUE(shown(window, QStringLiteral("ownMicMuted")));
    window.setTheirMicEnabled(false);
    EXPECT_TRUE(shown(window, QStringLiteral("theirMark")));
    // The first child of Carol's box is her video item. It has to render before the screenshot is
    // taken, or her box would be kept without a picture.
    EXPECT_TRUE(QTest::qWaitFor([&] { return carol->childItems().first()->property("rendering").toBool(); }, kWaitMs));
    saveScreenshot(window, QStringLiteral("in_call"));

    // The engine's renderers stop with the window; the camera goes with its last reference.
    window.removeRemoteVideoSink(QStringLiteral("carol@example.com"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return thumbnails->childItems().size() == 1; }, kWaitMs));
}

// Follows Bob's box as it moves: the focused area while he is alone, the row while a screen is
// shared, and back again. The box stays the same item throughout, so the pointers taken at the
// start serve to the end.
TEST_F(CallWindowSceneTest, AScreenSharedByAnotherTakesTheFocusedAreaAndAnEmptySinkStopsAVideo)
{
    const std::unique_ptr<TolvioController> controller = startEngine();
    CallWindow window(controller.get(), QImage(), true);
    QObject::connect(controller.get(), &TolvioController::localVideoStarted, &window, &CallWindow::setLocalVideoSink);
    window.resize(800, 600);
    showAndWait(window);
    controller->refLocalVideo(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.localVideoSink().isEmpty(); }, kWaitMs));
    const QString sink = window.localVideoSink(); // the test pattern stands in for every remote video
    window.setState(CallWindow::InCall);
    window.addRemoteVideoSink(QStringLiteral("bob@example.com"), sink, QStringLiteral("Bob"));
    QQuickItem *focusArea = item(window, QStringLiteral("focusArea"));
    QQuickItem *bob = item(window, QStringLiteral("person bob@example.com"));
    // videoIn() looks only at direct children, so this is the focused area's own video item for a
    // shared screen. Bob's video lies one level deeper, in his box.
    QQuickItem *screen = videoIn(window, QStringLiteral("focusArea"));
    ASSERT_NE(bob, nullptr);
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(window, QStringLiteral("focusArea")); }, kWaitMs));
    EXPECT_EQ(bob->parentItem(), focusArea);

    window.setScreenShareVideoSink(sink);
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->property("rendering").toBool(); }, kWaitMs));
    EXPECT_TRUE(screen->isVisible());
    EXPECT_EQ(screen->property("cropMode").toInt(), 1 /* NoCrop */);
    // Bob's box leaves the focused area for the row, at the row's size.
    EXPECT_EQ(bob->parentItem(), item(window, QStringLiteral("thumbnails")));
    EXPECT_EQ(QSizeF(bob->width(), bob->height()), QSizeF(162, 122));

    // An empty sink means that the sharing has ended; the same convention stops a participant's
    // video further down.
    window.setScreenShareVideoSink(QString());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !screen->property("rendering").toBool(); }, kWaitMs));
    EXPECT_EQ(bob->parentItem(), focusArea);
    EXPECT_EQ(QSizeF(bob->width(), bob->height()), QSizeF(800, 600));

    QQuickItem *bobsVideo = videoIn(window, QStringLiteral("person bob@example.com"));
    // Bob's video has to be rendering at this point, otherwise the wait for it to stop would
    // succeed without proving anything.
    ASSERT_TRUE(bobsVideo->property("rendering").toBool());
    // A second call for the same jid changes the existing participant and adds none: the item
    // found above is the one that must stop.
    window.addRemoteVideoSink(QStringLiteral("bob@example.com"), QString(), QStringLiteral("Bob"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !bobsVideo->property("rendering").toBool(); }, kWaitMs));
    // Nothing renders in the focused area now: the status view shows instead.
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown(window, QStringLiteral("callStatus")); }, kWaitMs));
}

// The name and the error text are both escaped, so markup in them shows as characters. They differ
// in their addresses: the one in the name stays plain text, while the one in the error becomes a
// link, with its ampersand written as &amp; in the target and in the label.
TEST_F(CallWindowSceneTest, TextsFromOutsideAreShownAsTextWithTheirLinks)
{
    CallWindow window(nullptr, QImage(), false);
    window.setTheirJid(QStringLiteral("bob@example.com"));
    Profile bob;
    bob.setJid(QStringLiteral("bob@example.com"));
    bob.setName(QStringLiteral("Bob <img src=\"http://127.0.0.1:9/x.png\">"));
    window.setProfile(bob);
    EXPECT_EQ(statusText(window), QStringLiteral("Calling Bob &lt;img src=&quot;http://127.0.0.1:9/x.png&quot;&gt;"));

    // An error offers only the close button, with neither a call back nor a rating.
    window.setState(CallWindow::DisplayCallError);
    window.setCallError(QStringLiteral("<b>Blocked</b>: see https://example.com/help?a=1&b=2 now"));
    EXPECT_EQ(statusText(window),
              QStringLiteral("&lt;b&gt;Blocked&lt;/b&gt;: see <a href=\"https://example.com/help?a=1&amp;b=2\">"
                             "https://example.com/help?a=1&amp;b=2</a> now"));
    EXPECT_TRUE(shown(window, QStringLiteral("closeButton")));
    EXPECT_FALSE(shown(window, QStringLiteral("callBackButton")));
    EXPECT_FALSE(shown(window, QStringLiteral("ratingRow")));
}

// What the status view shows beside the self-view and the toolbar, walked from the window's
// smallest size up: no two shown items overlap and each lies inside the window.
TEST_F(CallWindowSceneTest, StatusItemsNeverOverlapFromTheSmallestWindowUp)
{
    const QImage ownPicture = paintedPicture(QColor(30, 160, 90), Qt::white);
    // The states are set in their order on a new window. The ended flag then decides what is
    // expected: a close button and no self-view when true, no close button when false.
    const struct {
        const char *what;
        QList<CallWindow::CallState> states;
        bool ended;
    } cases[] = {
        {"the call has ended", {CallWindow::InCall, CallWindow::MeHungUp}, true},
        {"the peer did not answer", {CallWindow::TheyDidNotPickUp}, true},
        {"an audio call with the own picture", {CallWindow::InCall}, false},
        {"calling", {CallWindow::Calling}, false},
    };
    // An item that is missing or hidden in a case is left out of the comparison, so one list
    // serves all the cases.
    const QStringList names = {
        QStringLiteral("theirPicture"), QStringLiteral("statusText"),  QStringLiteral("progressBar"),
        QStringLiteral("callBackButton"), QStringLiteral("closeButton"), QStringLiteral("ratingRow"),
        QStringLiteral("selfView"),     QStringLiteral("theirMark"),   QStringLiteral("toolbar"),
    };
    // The sizes first grow in both directions. The last two pair the smallest width with a large
    // height and the smallest height with a large width, where a layout that looks at one side
    // only would go wrong.
    const QList<QSize> sizes = {{380, 280}, {420, 300}, {460, 340}, {530, 400}, {640, 480}, {800, 600}, {380, 600},
                                {800, 280}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        CallWindow window(nullptr, ownPicture, false);
        window.setTheirJid(QStringLiteral("bob@example.com"));
        window.setProfile(bobsProfile());
        for (const CallWindow::CallState state : c.states)
            window.setState(state);
        window.resize(sizes.first());
        showAndWait(window);
        for (const QSize &size : sizes) {
            SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
            window.resize(size);
            // The window system applies a resize later, so positions are read only once the scene
            // has the new size.
            ASSERT_TRUE(QTest::qWaitFor([&] { return window.contentItem()->size() == QSizeF(size); }, kWaitMs));
            // Positioners lay out before a frame.
            if (size == sizes.first())
                saveScreenshot(window, QStringLiteral("smallest_")
                                           + QString::fromLatin1(c.what).replace(QLatin1Char(' '), QLatin1Char('_')));
            else
                window.grabWindow();
            // Scene coordinates make items of different parents comparable. Empty items are
            // skipped because they cover nothing, and QRectF::contains() would return false for
            // them.
            QMap<QString, QRectF> shownRects;
            for (const QString &name : names) {
                QQuickItem *found = item(window, name);
                if (found && found->isVisible() && found->width() > 0 && found->height() > 0)
                    shownRects.insert(name, found->mapRectToScene(QRectF(0, 0, found->width(), found->height())));
            }
            EXPECT_TRUE(shownRects.contains(QStringLiteral("statusText")));
            EXPECT_EQ(shownRects.contains(QStringLiteral("closeButton")), c.ended);
            // Demands something of ended calls only; a running call may show the self-view or not.
            EXPECT_FALSE(c.ended && shownRects.contains(QStringLiteral("selfView")));
            // Below this size the window may drop the rating row and the picture to make room.
            // Both sides count: 800 by 280 and 380 by 600 are exempt, while 530 by 400 is the
            // first size that has to show them.
            if (c.ended && size.width() >= 530 && size.height() >= 400) {
                EXPECT_TRUE(shownRects.contains(QStringLiteral("ratingRow")));
                EXPECT_TRUE(shownRects.contains(QStringLiteral("theirPicture")));
            }
            for (auto a = shownRects.cbegin(); a != shownRects.cend(); ++a) {
                EXPECT_TRUE(QRectF(QPointF(0, 0), QSizeF(size)).contains(a.value()))
                    << a.key().toStdString() << " leaves the window";
                // Starting after a compares each pair once and no item with itself. Rectangles
                // that merely share an edge do not intersect, so items may touch.
                for (auto b = std::next(a); b != shownRects.cend(); ++b)
                    EXPECT_FALSE(a.value().intersects(b.value()))
                        << a.key().toStdString() << " overlaps " << b.key().toStdString();
            }
        }
    }
}

// The self-view shows the camera or the user's own picture; without either there is no black box,
// only a muted microphone where the user muted it, and an ended call shows none.
TEST_F(CallWindowSceneTest, SelfViewShowsOnlyAPictureOrTheMutedMicrophone)
{
    const QColor pictureColour(30, 160, 90);
    // The centre colour tells an empty box from a filled one. In the muted case without a picture
    // the box is visible, yet its centre has to keep the window's background.
    const struct {
        const char *what;
        bool ownPicture;
        bool muted;
        CallWindow::CallState state;
        bool shown;
        QColor centre; // of the self-view's box
    } cases[] = {
        {"audio call without a picture", false, false, CallWindow::InCall, false, QColor(0x33, 0x33, 0x33)},
        {"audio call, muted, without a picture", false, true, CallWindow::InCall, true, QColor(0x33, 0x33, 0x33)},
        {"audio call with a picture", true, false, CallWindow::InCall, true, pictureColour},
        {"ended call with a picture", true, false, CallWindow::MeHungUp, false, QColor(0x33, 0x33, 0x33)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // One colour throughout, so the centre pixel matches exactly however the picture is scaled
        // or cropped.
        CallWindow window(nullptr, c.ownPicture ? paintedPicture(pictureColour, pictureColour) : QImage(), false);
        window.setState(CallWindow::InCall);
        window.setState(c.state);
        if (c.muted)
            window.toggleMic();
        window.resize(800, 600);
        showAndWait(window);
        QQuickItem *selfView = item(window, QStringLiteral("selfView"));
        ASSERT_NE(selfView, nullptr);
        // Half of the box's 162 by 122. The position can be mapped for a hidden self-view too, so
        // those cases check that nothing is painted there.
        const QPoint centre = selfView->mapToScene(QPointF(81, 61)).toPoint();
        // Grabs a new frame at each poll, since the picture may appear some frames after the
        // window does. The visibility checks below come after this wait.
        EXPECT_TRUE(QTest::qWaitFor([&] { return QColor(window.grabWindow().pixel(centre)) == c.centre; }, kWaitMs))
            << QColor(window.grabWindow().pixel(centre)).name().toStdString();
        EXPECT_EQ(selfView->isVisible(), c.shown);
        EXPECT_EQ(shown(window, QStringLiteral("ownMicMuted")), c.muted);
    }
}

// Three stars lead to the form and four, in the next test, are sent at once. Here the rating is
// posted together with the text when the form is submitted.
TEST_F(RatingTest, ALowRatingAsksForMoreWhoseSubmitReturnsToTheEndedCall)
{
    const std::unique_ptr<CallWindow> window = endedCall();
    EXPECT_EQ(statusText(*window), QStringLiteral("The call has ended."));
    EXPECT_TRUE(shown(*window, QStringLiteral("callBackButton")));
    EXPECT_TRUE(shown(*window, QStringLiteral("closeButton")));
    ASSERT_TRUE(shown(*window, QStringLiteral("ratingRow")));
    EXPECT_EQ(item(*window, QStringLiteral("ratingName"))->property("text").toString(), QStringLiteral("No rating"));
    saveScreenshot(*window, QStringLiteral("ended"));

    click(*window, item(*window, QStringLiteral("star3")));
    EXPECT_EQ(window->callState(), CallWindow::ExtraInformationRequested);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(*window, QStringLiteral("feedbackForm")); }, kWaitMs));
    EXPECT_FALSE(shown(*window, QStringLiteral("statusText")));
    QQuickItem *field = item(*window, QStringLiteral("feedbackText"));
    ASSERT_NE(field, nullptr);
    click(*window, field);
    // The click must have given the field the keyboard focus before any key is sent; otherwise the
    // letters would go to the window.
    ASSERT_TRUE(window->textInputActive());
    // F types a letter here, and full screen stays as it was.
    for (const char letter : QByteArray("Fuzzy picture"))
        QTest::keyClick(window.get(), letter);
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("Fuzzy picture"));
    EXPECT_FALSE(window->windowStates() & Qt::WindowFullScreen);
    saveScreenshot(*window, QStringLiteral("feedback"));

    click(*window, item(*window, QStringLiteral("submitButton")));
    EXPECT_EQ(window->callState(), CallWindow::MeHungUp);
    EXPECT_TRUE(window->ratedThisCall());
    EXPECT_FALSE(window->textInputActive());
    EXPECT_FALSE(shown(*window, QStringLiteral("ratingRow")));
    // The stars are cleared as well as hidden, so the row does not come back with an old rating.
    EXPECT_EQ(item(*window, QStringLiteral("stars"))->property("value").toInt(), 0);
    // The post travels through the event loop, so it is awaited here, although the window's state
    // has changed directly with the click.
    const auto posted = ratings(1);
    ASSERT_EQ(posted.size(), 1);
    EXPECT_EQ(posted.at(0).value(QStringLiteral("rating")), QByteArray("3"));
    EXPECT_EQ(posted.at(0).value(QStringLiteral("feedback_text")), QByteArray("Fuzzy picture"));
    EXPECT_EQ(posted.at(0).value(QStringLiteral("token")), QByteArray("api-token"));

    // The next call asks again.
    window->setState(CallWindow::Calling);
    EXPECT_FALSE(window->ratedThisCall());
}

TEST_F(RatingTest, AGoodRatingIsSentAtOnceAndTheStarsAreCleared)
{
    const std::unique_ptr<CallWindow> window = endedCall();
    click(*window, item(*window, QStringLiteral("star4")));
    EXPECT_EQ(window->callState(), CallWindow::MeHungUp);
    EXPECT_TRUE(window->ratedThisCall());
    EXPECT_FALSE(shown(*window, QStringLiteral("ratingRow")));
    EXPECT_EQ(item(*window, QStringLiteral("stars"))->property("value").toInt(), 0);
    const auto posted = ratings(1);
    ASSERT_EQ(posted.size(), 1);
    EXPECT_EQ(posted.at(0).value(QStringLiteral("rating")), QByteArray("4"));
    // Asks for the key itself, because value() would return an empty array both for a missing
    // field and for one sent empty.
    EXPECT_FALSE(posted.at(0).contains(QStringLiteral("feedback_text")));
}

// The path of a share: the button opens the dialog, the engine's list fills it, a source is chosen
// and confirmed, and the window asks for it to be published. A second click on the same button
// ends the share.
TEST_F(CallWindowSceneTest, TheScreenShareDialogSharesTheChosenSourceOfTheEnginesList)
{
    const std::unique_ptr<TolvioController> controller = startEngine();
    CallWindow window(controller.get(), QImage(), false);
    // The engine's list reaches the window only through this connection, so it is made before the
    // button is clicked.
    QObject::connect(controller.get(), &TolvioController::screenResults, &window, &CallWindow::onScreenResults);
    window.setState(CallWindow::InCall);
    window.resize(800, 600);
    showAndWait(window);
    QSignalSpy screenResults(&window, &CallWindow::screenResults);
    QSignalSpy sharedWindows(&window, &CallWindow::publishWindow);
    Requests requests(window);

    click(window, item(window, QStringLiteral("shareScreenButton")));
    QQuickWindow *dialog = nullptr;
    // The dialog is a top-level window of its own, not an item of the call window's scene, so it
    // is found as the other visible Quick window of the application.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (QWindow *candidate : QGuiApplication::topLevelWindows())
                if (candidate != &window && candidate->isVisible() && qobject_cast<QQuickWindow *>(candidate))
                    dialog = qobject_cast<QQuickWindow *>(candidate);
            return dialog != nullptr;
        },
        kWaitMs));
    EXPECT_EQ(dialog->size(), QSize(725, 525));
    // wait() reports only a signal that arrives while it runs. The list may have come already
    // during the wait for the dialog, so the count is checked as well.
    ASSERT_TRUE(screenResults.wait(kWaitMs) || screenResults.count() == 1);
    const QVariantList sources = screenResults.at(0).at(0).toList();
    ASSERT_FALSE(sources.isEmpty());
    QQuickItem *firstSource = nullptr;
    // The assignment is intended: the wait ends with the first non-null result, which is kept for
    // the click.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (firstSource = item(*dialog, QStringLiteral("source0"))); }, kWaitMs));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    click(*dialog, firstSource);
    // The screen's picture in its cell.
    const QPointF pictureCentre = firstSource->mapToScene(QPointF(175, 15 + 92));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return (dialog->grabWindow().pixel(pictureCentre.toPoint()) & 0xffffff) != (qRgb(0x2d, 0x6e, 0xc8) & 0xffffff); },
        kWaitMs));
    saveScreenshot(*dialog, QStringLiteral("screen_share_dialog"));

    // Becomes null if the dialog is deleted on closing, so the wait below accepts a hidden dialog
    // as well as a destroyed one.
    QPointer<QQuickWindow> openDialog = dialog;
    click(*dialog, item(*dialog, QStringLiteral("shareButton")));
    ASSERT_EQ(sharedWindows.count(), 1);
    // The cell named source0 was clicked, so the id has to be that of the list's first entry.
    EXPECT_EQ(sharedWindows.at(0).at(0).toString(), sources.at(0).toMap().value(QStringLiteral("id")).toString());
    EXPECT_TRUE(window.screenSharing());
    EXPECT_TRUE(shown(window, QStringLiteral("sharedSource")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return openDialog.isNull() || !openDialog->isVisible(); }, kWaitMs));

    click(window, item(window, QStringLiteral("shareScreenButton")));
    EXPECT_FALSE(window.screenSharing());
    // The spies have been recording since before the dialog opened, so this also proves that
    // nothing was unpublished while the share was being set up.
    EXPECT_EQ(Requests::media(requests.unpublishes), QList<TolvioController::Media>{TolvioController::ScreenStream});
    EXPECT_FALSE(shown(window, QStringLiteral("sharedSource")));
}

} // namespace
