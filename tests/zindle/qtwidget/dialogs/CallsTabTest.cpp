// The Calls tab against a media controller that reports from the engine's thread.
#include "tests/zindle/qtwidget/dialogs/FakeMediaController.h"
#include "tests/zindle/qtwidget/dialogs/SettingsDialogFixture.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include <memory>

namespace {

// Checks how the settings dialog's Calls tab lists, shows, stores and applies cameras, microphones
// and speakers. A test usually puts stored choices in place, opens the dialog on a fake
// controller, has that controller emit device lists or confirmations from another thread, and then
// runs the queued slots on the GUI thread. Results are read in three places: the combo boxes, the
// stored settings, and the controller's record of calls. That record grows until it is explicitly
// forgotten, so a check on it covers what came before as well. Settings have to be stored before
// the dialog opens, and lists sent after it.
const DeviceList cameras{{"cam-a", "Front camera"}, {"cam-b", "Rear camera"}};
const DeviceList microphones{{"mic-1", "Headset"}, {"mic-2", "Array"}};
const DeviceList speakers{{"spk-1", "Speakers"}, {"spk-2", "Headphones"}};

// The dialog, the settings helpers and the control lookup come from the base fixture; this class
// adds the fake controller and the hand-over between its thread and the GUI thread.
class CallsTabTest : public SettingsDialogFixture
{
protected:
    // The dialog gets a bare pointer while the fixture keeps ownership, which lets a test destroy
    // the controller under an open dialog.
    void openWithController() { open(m_controller.get()); }

    // The arguments are ordered camera, microphone, speaker, but the speaker list is emitted
    // before the microphone list. On return the slots queued for the GUI thread have run, so
    // callers can check the combo boxes at once without waiting.
    void sendLists(const DeviceList &webcams, const DeviceList &mics, const DeviceList &outputs)
    {
        m_controller->emitFromEngineThread([&](FakeMediaController &controller) {
            emit controller.webcamList(webcams);
            emit controller.speakerList(outputs);
            emit controller.microphoneList(mics);
        });
        deliverQueued();
    }

    // The engine thread has finished: everything it emitted waits in the GUI thread's queue.
    static void deliverQueued() { QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall); }

    // Text and id are joined so that one comparison covers both, as in "Front camera=cam-a". An
    // entry without an id ends in a bare "=", which is how placeholder and unplugged entries are
    // recognised.
    static QStringList items(const QComboBox *combo)
    {
        QStringList texts;
        for (int i = 0; i < combo->count(); ++i)
            texts << combo->itemText(i) + QLatin1Char('=') + combo->itemData(i).toString();
        return texts;
    }

    void destroyDialog()
    {
        // Deleting directly skips accept and reject, so what the controller records afterwards
        // comes from the dialog's destruction. Slots still queued for surviving receivers run
        // before the caller checks.
        delete m_dialog;
        deliverQueued();
    }

    std::unique_ptr<FakeMediaController> m_controller = std::make_unique<FakeMediaController>();
};

// Covers one stored camera that is present, one stored microphone that is missing and one stored
// speaker that is present. The missing microphone falls back to the first entry, mic-1, on screen
// while the setting keeps "unplugged".
TEST_F(CallsTabTest, FirstListsSelectTheStoredDeviceOrTheFirstAndApplyTheCameraOnly)
{
    store("webcam", "cam-b");
    store("mic", "unplugged");
    store("speaker", "spk-2");
    openWithController();
    // The comparison is exact, so an additional request on opening, or a changed order, fails
    // here.
    EXPECT_EQ(m_controller->calls(), QStringList({"querySpeakers", "queryMicrophones", "queryWebcams", "startMicSignals"}));
    sendLists(cameras, microphones, speakers);

    auto *webcam = control<QComboBox>("webcamCombo");
    auto *microphone = control<QComboBox>("microphoneCombo");
    auto *speaker = control<QComboBox>("speakerCombo");
    EXPECT_EQ(items(webcam), QStringList({"Front camera=cam-a", "Rear camera=cam-b"}));
    EXPECT_EQ(webcam->currentData().toString(), QStringLiteral("cam-b"));
    EXPECT_EQ(microphone->currentData().toString(), QStringLiteral("mic-1"));
    EXPECT_EQ(speaker->currentData().toString(), QStringLiteral("spk-2"));
    EXPECT_EQ(m_controller->calls(QStringLiteral("setWebcam")).last(), QStringLiteral("setWebcam cam-b"));
    EXPECT_TRUE(m_controller->calls(QStringLiteral("setMicrophone")).isEmpty()) << "showing a list applies nothing";
    EXPECT_TRUE(m_controller->calls(QStringLiteral("setSpeaker")).isEmpty()) << "the speaker waits for Test Sound or OK";
    EXPECT_EQ(m_controller->calls(QStringLiteral("refLocalVideo")), QStringList({"refLocalVideo 1"}));
    EXPECT_EQ(stored("mic").toString(), QStringLiteral("unplugged")) << "a first list clears nothing";

    // Setting the index from code moves the selection without the activated signal that a user's
    // pick sends, and the speaker must still not be applied.
    speaker->setCurrentIndex(0);
    EXPECT_TRUE(m_controller->calls(QStringLiteral("setSpeaker")).isEmpty());
}

// Sends empty, filled and empty lists in turn, so the combo boxes have to go from disabled to
// enabled and back, and a placeholder must not linger among real devices.
TEST_F(CallsTabTest, EmptyListsShowTheirNotFoundTextsDisabled)
{
    openWithController();
    // Two texts are needed per combo box because the microphone's differs: its first empty list
    // reads without a full stop, a later one with it.
    struct Row {
        const char *combo;
        const char *firstText;
        const char *laterText;
    };
    const Row rows[] = {
        {"webcamCombo", "No webcams found.", "No webcams found."},
        {"microphoneCombo", "No microphones found", "No microphones found."},
        {"speakerCombo", "No speakers found.", "No speakers found."},
    };
    sendLists({}, {}, {});
    for (const Row &row : rows) {
        auto *combo = control<QComboBox>(row.combo);
        EXPECT_EQ(items(combo), QStringList(QString::fromUtf8(row.firstText) + QLatin1Char('='))) << row.combo;
        EXPECT_FALSE(combo->isEnabled()) << row.combo;
    }
    sendLists(cameras, microphones, speakers);
    for (const Row &row : rows)
        EXPECT_TRUE(control<QComboBox>(row.combo)->isEnabled()) << row.combo;
    sendLists({}, {}, {});
    for (const Row &row : rows) {
        auto *combo = control<QComboBox>(row.combo);
        EXPECT_EQ(items(combo), QStringList(QString::fromUtf8(row.laterText) + QLatin1Char('='))) << row.combo;
        EXPECT_FALSE(combo->isEnabled()) << row.combo;
    }
    // The first camera list was empty, so the filled one that followed did not take a reference
    // either.
    EXPECT_TRUE(m_controller->calls(QStringLiteral("refLocalVideo")).isEmpty())
        << "only the first camera list references the camera";
}

// The second lists drop cam-a and mic-2. The stored camera moves from second to first place and
// stays selected by its id; the stored microphone is gone, so mic-1 is shown while the setting
// still says mic-2.
TEST_F(CallsTabTest, LaterListWithoutTheStoredDeviceKeepsIt)
{
    store("webcam", "cam-b");
    store("mic", "mic-2");
    openWithController();
    sendLists(cameras, microphones, speakers);
    sendLists({{"cam-b", "Rear camera"}, {"cam-c", "USB camera"}}, {{"mic-1", "Headset"}, {"mic-3", "USB"}}, speakers);

    EXPECT_EQ(stored("webcam").toString(), QStringLiteral("cam-b"));
    EXPECT_EQ(control<QComboBox>("webcamCombo")->currentData().toString(), QStringLiteral("cam-b"));
    EXPECT_EQ(stored("mic").toString(), QStringLiteral("mic-2"));
    EXPECT_EQ(items(control<QComboBox>("microphoneCombo")), QStringList({"Headset=mic-1", "USB=mic-3"}));
    EXPECT_EQ(control<QComboBox>("microphoneCombo")->currentData().toString(), QStringLiteral("mic-1"));
    // Two camera lists arrived, yet the reference is counted once; a second one would need a
    // second release.
    EXPECT_EQ(m_controller->calls(QStringLiteral("refLocalVideo")).size(), 1);
}

TEST_F(CallsTabTest, StartedLocalVideoIsReleasedWhenTheDialogCloses)
{
    openWithController();
    sendLists(cameras, microphones, speakers);
    // The sink name passed here is what the dialog has to hand back when it releases the camera.
    m_controller->emitFromEngineThread([](FakeMediaController &controller) { emit controller.localVideoStarted("sink-7"); });
    deliverQueued();
    // Clears the calls made while opening, so that the exact comparison below holds just the
    // closing ones, in their order.
    m_controller->forgetCalls();
    destroyDialog();
    EXPECT_EQ(m_controller->calls(), QStringList({"derefLocalVideo sink-7", "stopMicSignals"}));
}

// The camera was requested but had not started when the dialog was deleted, so there is no sink
// name to release yet. The release has to outlive the dialog and wait for the start signal.
TEST_F(CallsTabTest, PendingLocalVideoIsReleasedOnceItStartsAfterTheDialogWentAway)
{
    openWithController();
    sendLists(cameras, microphones, speakers);
    m_controller->forgetCalls();
    destroyDialog();
    EXPECT_EQ(m_controller->calls(), QStringList({"stopMicSignals"}));

    // The start is reported twice to show that the pending release is used up by the first report;
    // a second deref would give back a reference the dialog did not hold.
    for (int start = 0; start < 2; ++start) {
        m_controller->emitFromEngineThread(
            [](FakeMediaController &controller) { emit controller.localVideoStarted("sink-9"); });
    }
    ASSERT_TRUE(QTest::qWaitFor([this] { return !m_controller->calls(QStringLiteral("deref")).isEmpty(); }, 10000));
    // The wait can end as soon as the first release is recorded, so the remaining queued slots are
    // run before counting.
    deliverQueued();
    EXPECT_EQ(m_controller->calls(QStringLiteral("deref")), QStringList({"derefLocalVideo sink-9"}));
}

// The first list requests the camera, and an empty one replaces it before the start is reported.
// No release may be recorded, neither on that report nor when the dialog is deleted.
TEST_F(CallsTabTest, NothingIsReleasedWhenTheLastCameraListWasEmpty)
{
    openWithController();
    sendLists(cameras, microphones, speakers);
    sendLists({}, microphones, speakers);
    m_controller->emitFromEngineThread([](FakeMediaController &controller) { emit controller.localVideoStarted("sink-3"); });
    deliverQueued();
    destroyDialog();
    EXPECT_TRUE(m_controller->calls(QStringLiteral("deref")).isEmpty());
}

TEST_F(CallsTabTest, TwoPressesBeforeTheSpeakerIsConfirmedPlayOneSound)
{
    openWithController();
    sendLists(cameras, microphones, speakers);
    control<QComboBox>("speakerCombo")->setCurrentIndex(1);
    // Calls the method directly, because a click on the button would be swallowed once the first
    // press has disabled it. The second call therefore tests the dialog's own guard against a
    // repeated request.
    m_dialog->testSound();
    m_dialog->testSound();
    EXPECT_EQ(m_controller->calls(QStringLiteral("setSpeaker")), QStringList({"setSpeaker spk-2"}));
    EXPECT_FALSE(control<QPushButton>("testSoundButton")->isEnabled());

    // One request is answered by two confirmations; the second must find nothing left to play.
    for (int confirmation = 0; confirmation < 2; ++confirmation)
        m_controller->emitFromEngineThread([](FakeMediaController &controller) { emit controller.speakerChanged(); });
    ASSERT_TRUE(QTest::qWaitFor([this] { return !m_controller->calls(QStringLiteral("play")).isEmpty(); }, 10000));
    deliverQueued();
    EXPECT_EQ(m_controller->calls(QStringLiteral("play")).size(), 1);
    EXPECT_TRUE(control<QPushButton>("testSoundButton")->isEnabled());
}

TEST_F(CallsTabTest, UnconfirmedSpeakerChangeTimesOutAndTheButtonWorksAgain)
{
    openWithController();
    // The short timeout has to be in place before the click that starts the wait, otherwise the
    // test would sit through the normal one.
    m_dialog->setTestSoundTimeout(std::chrono::milliseconds(50));
    sendLists(cameras, microphones, speakers);
    auto *button = control<QPushButton>("testSoundButton");
    button->click();
    EXPECT_FALSE(button->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([button] { return button->isEnabled(); }, 10000));

    // The request has already timed out, so this confirmation belongs to no pending press and must
    // not set off a sound.
    m_controller->emitFromEngineThread([](FakeMediaController &controller) { emit controller.speakerChanged(); });
    deliverQueued();
    EXPECT_TRUE(m_controller->calls(QStringLiteral("play")).isEmpty()) << "a late confirmation plays nothing";

    button->click();
    m_controller->emitFromEngineThread([](FakeMediaController &controller) { emit controller.speakerChanged(); });
    ASSERT_TRUE(QTest::qWaitFor([this] { return !m_controller->calls(QStringLiteral("play")).isEmpty(); }, 10000));
    // One speaker request from the press that timed out and one from the press that succeeded: the
    // timeout does not stop a new request.
    EXPECT_EQ(m_controller->calls(QStringLiteral("setSpeaker")).size(), 2);
}

TEST_F(CallsTabTest, SavingStoresThePickedIdsAndAppliesOnlyTheFoundOnes)
{
    openWithController();
    sendLists(cameras, {}, speakers);
    // A key press counts as a user's pick, unlike setting the index from code. It moves the
    // speaker from spk-1 to spk-2.
    QTest::keyClick(control<QComboBox>("speakerCombo"), Qt::Key_Down);
    // The camera was already applied when its list came in; forgetting that leaves just the calls
    // made by saving.
    m_controller->forgetCalls();
    accept();
    EXPECT_EQ(stored("webcam").toString(), QStringLiteral("cam-a"));
    EXPECT_EQ(stored("speaker").toString(), QStringLiteral("spk-2"));
    EXPECT_FALSE(contains("mic")) << "no microphone was there to pick";
    // The filter "set" would also catch setMicrophone, so the exact list shows that the
    // placeholder of the empty microphone list was not applied.
    EXPECT_EQ(m_controller->calls(QStringLiteral("set")), QStringList({"setWebcam cam-a", "setSpeaker spk-2"}));
}

// Audio device ids are places in the engine's list; its first entry follows the default.
const DeviceList placedDevices{
    {"0", "Default"}, {"1", "Built-in"}, {"2", "Headset"}, {"3", "Default"}, {"4", "Headset"}};

TEST_F(CallsTabTest, PickedAudioDevicesAreStoredWithTheirNames)
{
    // The picked value is a row in the list, and the twin counts equally named devices before it:
    // row 2 is the first Headset, twin 0, and row 4 the second, twin 1.
    struct Case {
        int picked;
        const char *id;
        const char *name;
        int twin;
    };
    // A device called "Default" is stored by its name, the entry that follows the default by none;
    // of two alike, which one was picked.
    const Case cases[] = {{2, "2", "Headset", 0}, {4, "4", "Headset", 1}, {3, "3", "Default", 0}, {0, "0", "", 0}};
    // The order of the cases matters a little: row 3 follows row 4, so a microphone twin of 1 left
    // in the settings has to be replaced by 0.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.picked);
        // Starts from place 1, "Built-in", which no case picks, so the expected place and name
        // have to come from the key presses.
        for (const char *key : {"speaker", "mic"}) {
            store(key, "1");
            store(QByteArray(key).append("Name").constData(), "Built-in");
        }
        openWithController();
        sendLists(cameras, placedDevices, placedDevices);
        for (const char *name : {"speakerCombo", "microphoneCombo"}) {
            auto *combo = control<QComboBox>(name);
            // Steps one row at a time with real key presses, so that the dialog sees a user's
            // pick. From row 1, row 4 takes three presses down and row 0 one press up.
            while (combo->currentIndex() != c.picked)
                QTest::keyClick(combo, c.picked > combo->currentIndex() ? Qt::Key_Down : Qt::Key_Up);
        }
        accept();
        EXPECT_EQ(stored("speaker").toString(), QLatin1String(c.id));
        EXPECT_EQ(stored("speakerName").toString(), QLatin1String(c.name));
        EXPECT_EQ(stored("mic").toString(), QLatin1String(c.id));
        EXPECT_EQ(stored("micName").toString(), QLatin1String(c.name));
        EXPECT_EQ(stored("micTwin").toInt(), c.twin);
    }
}

// The audio device keys of the settings, as "key=value" in key order.
std::string audioChoiceKeys(const QVariantMap &settings)
{
    // Matching by prefix takes in the name and twin keys too, so a key that saving adds without
    // need shows up as a difference. The camera key stays out, because OK stores the camera even
    // when it was not picked.
    QStringList pairs;
    for (auto it = settings.cbegin(); it != settings.cend(); ++it) {
        if (it.key().startsWith(QLatin1String("speaker")) || it.key().startsWith(QLatin1String("mic")))
            pairs << it.key() + QLatin1Char('=') + it.value().toString();
    }
    return pairs.join(QLatin1Char(' ')).toStdString();
}

// OK stores and applies only a device the user picked: a choice the dialog shows as it reads it,
// or the default shown in its stead, stays stored as it was, and the engine keeps its own.
TEST_F(CallsTabTest, OkLeavesAnUntouchedAudioChoiceAsStored)
{
    // The shown field is the id both audio combo boxes must have selected once the list is in.
    struct Case {
        const char *what;
        QVariantMap stored;
        DeviceList devices;
        const char *shown;
    };
    const DeviceList threeDevices{{"0", "Default"}, {"1", "One"}, {"2", "Two"}, {"3", "Three"}};
    // A place stored alone skips the default entry, so 2 becomes 2 + 1 = 3, "Three", and 5 becomes
    // 6, past the last id 3, which falls back to the default, 0. With a name and twin 1, the
    // stored place 3 is not used: the Headsets now have ids 1 and 2, and the second one is 2.
    const Case cases[] = {
        {"a place alone, counted without the default", {{"speaker", "2"}, {"mic", "2"}}, threeDevices, "3"},
        {"a place alone beyond the list", {{"speaker", "5"}, {"mic", "5"}}, threeDevices, "0"},
        {"the second of two alike after a device before them went",
         {{"speaker", "3"}, {"speakerName", "Headset"}, {"speakerTwin", "1"}, {"mic", "3"}, {"micName", "Headset"},
          {"micTwin", "1"}},
         {{"0", "Default"}, {"1", "Headset"}, {"2", "Headset"}},
         "2"},
        {"nothing stored", {}, threeDevices, "0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Keys left by the previous case, including the camera saved by its OK, would otherwise
        // leak into this one.
        QSettings().clear();
        for (auto it = c.stored.cbegin(); it != c.stored.cend(); ++it)
            store(it.key().toUtf8().constData(), it.value());
        openWithController();
        sendLists(cameras, c.devices, c.devices);
        m_dialog->showCallsTab();
        m_dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_dialog));
        for (const char *name : {"speakerCombo", "microphoneCombo"})
            EXPECT_EQ(control<QComboBox>(name)->currentData().toString(), QLatin1String(c.shown)) << name;

        QTest::mouseClick(control<QDialogButtonBox>("buttonBox")->button(QDialogButtonBox::Ok), Qt::LeftButton);
        // Deferred deletions are skipped by ordinary calls to sendPostedEvents, so they are asked
        // for by type. The dialog must be gone before the next case opens another.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_TRUE(m_dialog.isNull()) << "OK closes the dialog";
        QVariantMap after;
        for (const QString &key : QSettings().allKeys())
            after.insert(key, QSettings().value(key));
        // Compares what is stored now with what the case put in, so added, removed and rewritten
        // audio keys fail alike.
        EXPECT_EQ(audioChoiceKeys(after), audioChoiceKeys(c.stored));
        // The record is not cleared between cases, so this also covers the cases before.
        EXPECT_TRUE(m_controller->calls(QStringLiteral("setSpeaker")).isEmpty());
        EXPECT_TRUE(m_controller->calls(QStringLiteral("setMicrophone")).isEmpty());
    }
}

// A device earlier in the list went away: the stored name, not the stored place, is shown; while
// the device is away it is shown as chosen and away, and the choice is kept for its return.
// Nothing is applied: the engine follows the device itself.
TEST_F(CallsTabTest, StoredAudioDeviceIsShownByItsNameAndKeptWhileAway)
{
    // Place and name disagree with the first list on purpose: place 2 holds USB and HDMI there,
    // while the stored names are at place 1.
    store("speaker", "2");
    store("speakerName", "Headphones");
    store("mic", "2");
    store("micName", "Headset");
    openWithController();
    auto *microphone = control<QComboBox>("microphoneCombo");
    auto *speaker = control<QComboBox>("speakerCombo");
    // An empty id matches the entry of an unplugged device, which carries none.
    const auto shown = [&](const char *micId, const char *speakerId) {
        return microphone->currentData().toString() == QLatin1String(micId)
               && speaker->currentData().toString() == QLatin1String(speakerId);
    };
    sendLists(cameras, {{"0", "Default"}, {"1", "Headset"}, {"2", "USB"}},
              {{"0", "Default"}, {"1", "Headphones"}, {"2", "HDMI"}});
    EXPECT_TRUE(shown("1", "1")) << microphone->currentText().toStdString() << speaker->currentText().toStdString();

    const DeviceList away{{"0", "Default"}, {"1", "USB"}};
    // The missing device is added as an extra last entry without an id and becomes the selection,
    // so the list does not look as if the default had been chosen.
    sendLists(cameras, away, away);
    EXPECT_TRUE(shown("", ""));
    EXPECT_EQ(items(microphone), QStringList({"Default=0", "USB=1", "Headset (unplugged)="}));
    EXPECT_EQ(speaker->currentText().toStdString(), "Headphones (unplugged)");
    sendLists(cameras, {{"0", "Default"}, {"1", "USB"}, {"2", "Headset"}},
              {{"0", "Default"}, {"1", "USB"}, {"2", "Headphones"}});
    EXPECT_TRUE(shown("2", "2")) << "taken again on its return";

    sendLists(cameras, away, away);
    // With the chosen speaker away there is no device to set, so the sound is played without a
    // speaker request or a confirmation to wait for.
    m_dialog->testSound();
    EXPECT_EQ(m_controller->calls(QStringLiteral("play")).size(), 1) << "on the default, the engine's stand-in";
    // The selected entries have no id at this point; saving must not write that emptiness over the
    // stored place and name.
    accept();
    EXPECT_EQ(stored("mic").toString(), QStringLiteral("2"));
    EXPECT_EQ(stored("micName").toString(), QStringLiteral("Headset"));
    EXPECT_EQ(stored("speaker").toString(), QStringLiteral("2"));
    EXPECT_EQ(stored("speakerName").toString(), QStringLiteral("Headphones"));
    EXPECT_TRUE(m_controller->calls(QStringLiteral("setMicrophone")).isEmpty());
    EXPECT_TRUE(m_controller->calls(QStringLiteral("setSpeaker")).isEmpty());
}

// A speaker stored as a place alone, its device listed after one that is unplugged while the
// dialog is open: the stored place stays, also after Cancel and after the device's return.
TEST_F(CallsTabTest, AStoredPlaceStaysWhileAnEarlierDeviceIsAway)
{
    // Without a name the place counts from the first real speaker, so 3 means id 3 + 1 = 4,
    // "Four".
    store("speaker", "3");
    openWithController();
    const DeviceList all{{"0", "Default"}, {"1", "One"}, {"2", "Two"}, {"3", "Three"}, {"4", "Four"}};
    sendLists(cameras, all, all);
    EXPECT_EQ(control<QComboBox>("speakerCombo")->currentText().toStdString(), "Four");
    // "One" is gone and "Four" moves to id 3. Read against this shorter list, the stored place
    // would mean id 4, which does not exist, so the setting must be neither recounted nor cleared.
    sendLists(cameras, all, {{"0", "Default"}, {"1", "Two"}, {"2", "Three"}, {"3", "Four"}});
    EXPECT_EQ(stored("speaker").toString(), QStringLiteral("3"));
    sendLists(cameras, all, all);
    reject();
    EXPECT_EQ(stored("speaker").toString(), QStringLiteral("3"));
    EXPECT_TRUE(m_controller->calls(QStringLiteral("setSpeaker")).isEmpty());
}

TEST_F(CallsTabTest, MicrophoneLevelFillsTheMeter)
{
    openWithController();
    auto *meter = control<QProgressBar>("levelMeter");
    m_controller->emitFromEngineThread([](FakeMediaController &controller) { emit controller.micActivity(200); });
    // A progress bar ignores values outside its range, so this also shows that the meter's range
    // reaches 200.
    ASSERT_TRUE(QTest::qWaitFor([meter] { return meter->value() == 200; }, 10000));
}

TEST_F(CallsTabTest, TheLevelMeterIsHalfAsHighAsItsStyleAsks)
{
    openWithController();
    m_dialog->showCallsTab();
    // The height is only meaningful once the tab is showing and its layout has been carried out.
    m_dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_dialog));
    auto *meter = control<QProgressBar>("levelMeter");
    // The expected height is derived from the style's size hint, not fixed in pixels, so the check
    // holds under different styles; an odd hint rounds down.
    EXPECT_EQ(meter->height(), meter->sizeHint().height() / 2);
    EXPECT_TRUE(meter->isVisible());
}

TEST_F(CallsTabTest, ControllerGoneWhileOpenIsLeftAlone)
{
    openWithController();
    sendLists(cameras, microphones, speakers);
    // Destroys the controller while the dialog still refers to it. The test sound and OK that
    // follow must cope with its absence, and the camera choice must still be saved.
    m_controller.reset();
    m_dialog->testSound();
    accept();
    EXPECT_EQ(stored("webcam").toString(), QStringLiteral("cam-a"));
}

} // namespace
