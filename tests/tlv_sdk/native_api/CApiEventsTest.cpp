// Service events reach every registered listener's matching callback with the record filled
// from the event's params, on the events thread.
#include <cstring>
#include <future>
#include <sstream>

#include "tests/tlv_sdk/native_api/CApiFixture.h"
#include "tests/tlv_sdk/support/LogCapture.h"
#include "tlv_sdk/src/client/bindings/native_api/src/TLVServiceDelegate.h"
#include "tlv_sdk/src/client/core/logic/manager/RPluginEventListener.h"

namespace tlv::test {
namespace {

// The opaque pointer of one listener. Both listeners point at the same journal, so its lines also
// show the order in which the two were called.
struct ListenerContext {
    CallJournal* journal;
    std::string name;
    std::thread::id testThread;
    // Sticky: line() ORs into it, so a single callback on the test's own thread stays visible
    // until the end of the test.
    bool ranOnTestThread = false;
};

// Starts a journal line with the listener's name and the event, as in "A size", and returns the
// stream so that the callback can append its fields. Each callback goes through here, which is
// what makes the thread check cover them all.
std::ostringstream& line(void* opaque, std::ostringstream& out, const char* event) {
    auto& context = *static_cast<ListenerContext*>(opaque);
    context.ranOnTestThread |= std::this_thread::get_id() == context.testThread;
    out << context.name << " " << event;
    return out;
}

// Stores the finished line in one piece, so one journal entry stands for one callback and
// deliver() can count callbacks by counting entries.
void add(void* opaque, const std::ostringstream& out) {
    static_cast<ListenerContext*>(opaque)->journal->add(out.str());
}

// The quotes keep an empty string visible: it prints as '' instead of vanishing between two
// spaces.
std::string text(const TLVString& value) { return "'" + textOf(value) + "'"; }

// Serves both the user and the stream event, which share a record type. The four flags print as
// adjacent digits in the order connected, audio, video, screen, so 1011 means connected, no audio,
// video on and screen on.
void onUser(void* o, const TLVUserStateChangedEvent* e, const char* name) {
    std::ostringstream out;
    line(o, out, name) << " " << text(e->scopeId) << " " << e->userId << " " << e->isConnected << e->audioPublished
                       << e->videoPublished << e->screenPublished << " " << text(e->videoSinkId) << " "
                       << text(e->screenSinkId) << " " << text(e->mediaType);
    add(o, out);
}

// Builds a listener whose callbacks write what they receive to the context's journal. The lambdas
// capture nothing, as they must convert to plain C function pointers, so their state comes in
// through the opaque pointer. The context has to outlive the registration.
TLVServiceListener listenerRecording(ListenerContext* context) {
    TLVServiceListener listener;
    // Clears every entry first, so a callback that is not assigned below is a null pointer and not
    // stack garbage.
    std::memset(&listener, 0, sizeof listener);
    listener.opaque = context;
    listener.onVideoFrameSizeChanged = [](void* o, const TLVVideoFrameSizeChangedEvent* e) {
        std::ostringstream out;
        line(o, out, "size") << " " << text(e->sinkId) << " width=" << e->width << " height=" << e->height;
        add(o, out);
    };
    listener.onConnectionLost = [](void* o, const TLVConnectionLostEvent* e) {
        std::ostringstream out;
        line(o, out, "lost") << " " << text(e->scopeId) << " " << e->errCode << " " << text(e->errMessage) << " "
                             << e->willReconnect;
        add(o, out);
    };
    listener.onSessionReconnected = [](void* o, const TLVSessionReconnectedEvent* e) {
        std::ostringstream out;
        line(o, out, "reconnected") << " " << text(e->scopeId);
        add(o, out);
    };
    listener.onUserEvent = [](void* o, const TLVUserStateChangedEvent* e) { onUser(o, e, "user"); };
    listener.onMediaStreamEvent = [](void* o, const TLVUserStateChangedEvent* e) { onUser(o, e, "stream"); };
    listener.onMicActivity = [](void* o, const TLVMicActivityEvent* e) {
        std::ostringstream out;
        line(o, out, "mic activity") << " " << e->activity;
        add(o, out);
    };
    // A null array prints "none", which tells it apart from a pointer to no elements. The loops
    // run on the counts alone, so a null array has to come with a count of 0.
    listener.onSpeechActivity = [](void* o, const TLVSpeechActivityEvent* e) {
        std::ostringstream out;
        line(o, out, "speech") << " " << text(e->scopeId) << (e->speechActivity == nullptr ? " none" : "");
        for (unsigned i = 0; i < e->speechActivityCount; ++i) {
            out << " " << e->speechActivity[i].userId << ":" << e->speechActivity[i].activity;
        }
        out << " /" << (e->activeSpeakers == nullptr ? " none" : "");
        for (unsigned i = 0; i < e->activeSpeakersCount; ++i) {
            out << " " << e->activeSpeakers[i];
        }
        add(o, out);
    };
    listener.onMicGain = [](void* o, const TLVMicGainEvent* e) {
        std::ostringstream out;
        line(o, out, "mic gain") << " " << e->gain;
        add(o, out);
    };
    listener.onDeviceListChanged = [](void* o, const TLVDeviceListChangedEvent* e) {
        std::ostringstream out;
        // Three digits without separators: audio input, audio output, video input. 101 means that
        // both inputs changed and the output did not.
        line(o, out, "devices") << " " << e->audioInChanged << e->audioOutChanged << e->videoInChanged;
        add(o, out);
    };
    // Prints all the statistics whatever the media type or direction, so a value that was sent but
    // does not apply shows up as 0 in the expected text. Floats print with the stream's default
    // six significant digits.
    listener.onMediaStats = [](void* o, const TLVMediaStatsEvent* e) {
        std::ostringstream out;
        line(o, out, "stats") << " " << text(e->scopeId) << " " << text(e->mediaType) << " user " << e->remoteUserId
                              << " dir " << e->direction << " layer " << e->layer << " net " << e->netBps << " cpu "
                              << e->cpu << "/" << e->totalCpu << " rtt " << e->rtt << " queue " << e->queueDelay
                              << " psnr " << e->psnr << " fps " << e->fps << " lost " << e->cumulativePacketLoss
                              << " fraction " << e->fractionLoss << " quality " << e->quality << " delay "
                              << e->audioDelay << " jitter " << e->interarrivalJitter << "/" << e->maxJitter
                              << " av " << e->avOffset;
        add(o, out);
    };
    listener.onMessage = [](void* o, const TLVMessageEvent* e) {
        std::ostringstream out;
        line(o, out, "message") << " " << text(e->scopeId) << " " << e->srcUserId << " " << text(e->data);
        add(o, out);
    };
    listener.onMediaConnTypeChanged = [](void* o, const TLVMediaConnTypeChangedEvent* e) {
        std::ostringstream out;
        line(o, out, "connection") << " " << text(e->scopeId) << " " << text(e->mediaType) << " "
                                   << text(e->connectionType);
        add(o, out);
    };
    listener.onMediaIssue = [](void* o, const TLVMediaIssueEvent* e) {
        std::ostringstream out;
        line(o, out, "issue") << " " << text(e->scopeId) << " " << text(e->mediaType) << " " << e->isActive << " "
                              << e->issueCode << " " << text(e->message);
        add(o, out);
    };
    return listener;
}

class EventsTest : public CApiTest {
protected:
    void SetUp() override {
        // The base class opens the platform that the registrations below need.
        CApiTest::SetUp();
        // The contexts are completed before the listeners are registered, because a callback may
        // use them from another thread as soon as an event arrives.
        first.journal = second.journal = &events;
        first.testThread = second.testThread = std::this_thread::get_id();
        TLVServiceListener listenerA = listenerRecording(&first);
        TLVServiceListener listenerB = listenerRecording(&second);
        listenerB.onMicGain = nullptr;  // B does not want these
        tlv_add_service_listener(&Recorder::none, platform, &recorder, &listenerA);
        tlv_add_service_listener(&Recorder::none, platform, &recorder, &listenerB);
        // Both registrations have to be answered before a test emits anything, otherwise an early
        // event could miss a listener.
        ASSERT_TRUE(recorder.journal.waitForCount("none 0 ", 2));
    }

    // Emits `document` and waits for `lines` more listener calls.
    std::vector<std::string> deliver(const std::string& document, int lines) {
        // Remembers how many lines are already there, so that earlier events of the same test are
        // left out of the result.
        const int before = static_cast<int>(events.calls().size());
        plugin.emit(document + "\n");
        EXPECT_TRUE(events.waitForCount("", before + lines)) << document;
        // Returns everything recorded since the start, not just the first `lines` entries, so a
        // surplus call that is already in makes the caller's comparison fail. One that arrives
        // later shows up in the next delivery instead.
        const auto calls = events.calls();
        return std::vector<std::string>(calls.begin() + before, calls.end());
    }

    // The journal and the contexts are members and not locals of a test because callbacks use them
    // until the platform is released. TearDown() does that before the members are destroyed.
    CallJournal events;
    ListenerContext first{nullptr, "A", {}};
    ListenerContext second{nullptr, "B", {}};
};

// One event as the plug-in would send it, without the closing newline, which deliver() adds.
struct EventCase {
    std::string document;
    std::string delivered;  // what listener A receives; B receives the same
};

// Besides plain copying, the rows pin down the edge cases. 9007199254740993 is 2^53 + 1, which a
// double would round to an even neighbour, so the user id must travel as an integer. A null
// scopeId becomes '', an errCode that is text becomes 0, and absent fields stay empty or 0. Speech
// arrays that are null or empty both arrive as null pointers.
TEST_F(EventsTest, EachEventFillsItsRecordForEveryListener) {
    // Which statistics are taken depends on media type and direction. Audio with direction 0
    // ignores the delay of 60 and the maximum jitter of 9 that were sent, while direction 1 keeps
    // both, giving "delay 7 jitter 5/6". Video with direction 0 fills cpu, queue and psnr. Screen
    // with direction 1 drops the cpu of 40 but is the row that keeps an avOffset, here -8. Audio
    // never takes layer or fps.
    const std::vector<EventCase> cases{
        {R"({"event":"onConnectionLost","params":{"scopeId":"s1","willReconnect":true,"errCode":2006,)"
         R"("errMessage":"Streamer dropped the connection"}})",
         "lost 's1' 2006 'Streamer dropped the connection' 1"},
        {R"({"event":"onSessionReconnected","params":{"scopeId":"s1"}})", "reconnected 's1'"},
        {R"({"event":"onDeviceListChanged","params":{"audioInChanged":true,"audioOutChanged":false,)"
         R"("videoInChanged":true}})",
         "devices 101"},
        {R"({"event":"onMediaConnTypeChanged","params":{"scopeId":"s1","mediaType":"video",)"
         R"("connectionType":"MEDIA_TRANSPORT_TYPE_UDP_RELAY"}})",
         "connection 's1' 'video' 'MEDIA_TRANSPORT_TYPE_UDP_RELAY'"},
        {R"({"event":"onMediaIssue","params":{"scopeId":"s1","mediaType":"video","isActive":true,)"
         R"("issueCode":4,"message":"network","userId":8}})",
         "issue 's1' 'video' 1 4 'network'"},
        {R"({"event":"onMediaStreamEvent","params":{"scopeId":"s1","mediaType":"screen","userDetails":)"
         R"({"userId":8,"isConnected":true,"audioPublished":false,"videoPublished":true,"screenPublished":true,)"
         R"("videoSinkId":"v8","screenSinkId":"sc8"}}})",
         "stream 's1' 8 1011 'v8' 'sc8' 'screen'"},
        {R"({"event":"onUserEvent","params":{"scopeId":"s1","mediaType":"","userDetails":{"userId":9,)"
         R"("isConnected":false}}})",
         "user 's1' 9 0000 '' '' ''"},
        {R"({"event":"onMessage","params":{"scopeId":"s1","srcUserId":9007199254740993,"data":"hello"}})",
         "message 's1' 9007199254740993 'hello'"},
        {R"({"event":"onMicActivity","params":{"activity":12}})", "mic activity 12"},
        {R"({"event":"onVideoFrameSizeChanged","params":{"sinkId":"v8","width":640,"height":480}})",
         "size 'v8' width=640 height=480"},
        {R"({"event":"onSpeechActivity","params":{"scopeId":"s1","speechActivity":[{"userId":3,"activity":7},)"
         R"({"userId":4,"activity":0}],"activeSpeakers":[3]}})",
         "speech 's1' 3:7 4:0 / 3"},
        {R"({"event":"onSpeechActivity","params":{"scopeId":"s1","speechActivity":null,"activeSpeakers":[]}})",
         "speech 's1' none / none"},
        {R"({"event":"onMediaStats","params":{"scopeId":"s1","mediaType":"audio","stats":{"direction":0,)"
         R"("netBps":32000,"fractionLoss":1,"rtt":40,"cumulativePacketLoss":3,"interarrivalJitter":5,"layer":2,)"
         R"("fps":30,"maxJitter":9,"audioDelay":60}}})",
         "stats 's1' 'audio' user 0 dir 0 layer 0 net 32000 cpu 0/0 rtt 40 queue 0 psnr 0 fps 0 lost 3 fraction 1 "
         "quality 0 delay 0 jitter 5/0 av 0"},
        {R"({"event":"onMediaStats","params":{"scopeId":"s1","mediaType":"audio","remoteUserId":8,"stats":)"
         R"({"direction":1,"netBps":1,"fractionLoss":2,"rtt":3,"cumulativePacketLoss":4,"interarrivalJitter":5,)"
         R"("maxJitter":6,"audioDelay":7,"avOffset":8}}})",
         "stats 's1' 'audio' user 8 dir 1 layer 0 net 1 cpu 0/0 rtt 3 queue 0 psnr 0 fps 0 lost 4 fraction 2 "
         "quality 0 delay 7 jitter 5/6 av 0"},
        {R"({"event":"onMediaStats","params":{"scopeId":"s1","mediaType":"video","remoteUserId":8,"stats":)"
         R"({"direction":0,"netBps":1,"fractionLoss":2,"rtt":3,"cumulativePacketLoss":4,"interarrivalJitter":5,)"
         R"("layer":1,"fps":25,"quality":3,"cpu":40,"totalCpu":60,"psnr":35,"queueDelay":12,"avOffset":8}}})",
         "stats 's1' 'video' user 8 dir 0 layer 1 net 1 cpu 40/60 rtt 3 queue 12 psnr 35 fps 25 lost 4 fraction 2 "
         "quality 3 delay 0 jitter 5/0 av 0"},
        {R"({"event":"onMediaStats","params":{"scopeId":"s1","mediaType":"screen","remoteUserId":8,"stats":)"
         R"({"direction":1,"netBps":1,"fractionLoss":2,"rtt":3,"cumulativePacketLoss":4,"interarrivalJitter":5,)"
         R"("layer":1,"fps":25,"quality":3,"cpu":40,"avOffset":-8,"maxJitter":6}}})",
         "stats 's1' 'screen' user 8 dir 1 layer 1 net 1 cpu 0/0 rtt 3 queue 0 psnr 0 fps 25 lost 4 fraction 2 "
         "quality 3 delay 0 jitter 5/0 av -8"},
        {R"({"event":"onConnectionLost","params":{"scopeId":null,"errCode":"not a number"}})", "lost '' 0 '' 0"},
        // A number no float can hold stays at the float's limit.
        {R"({"event":"onMediaStats","params":{"scopeId":"s1","mediaType":"audio","stats":{"direction":0,)"
         R"("netBps":1e300,"rtt":-1e300}}})",
         "stats 's1' 'audio' user 0 dir 0 layer 0 net 3.40282e+38 cpu 0/0 rtt -3.40282e+38 queue 0 psnr 0 fps 0 "
         "lost 0 fraction 0 quality 0 delay 0 jitter 0/0 av 0"},
    };
    for (const EventCase& event : cases) {
        // Two lines are expected for each document, A before B, which is the order in which
        // SetUp() registered them.
        EXPECT_EQ(deliver(event.document, 2), (std::vector<std::string>{"A " + event.delivered, "B " + event.delivered}));
    }
    // Read after the last delivery, so it covers the callbacks of every row.
    EXPECT_FALSE(first.ranOnTestThread || second.ranOnTestThread);
}

// SetUp() cleared B's gain callback, so this event yields one line and not two. Calling the null
// entry instead of skipping it would crash the process.
TEST_F(EventsTest, AListenerWithoutTheEntryIsSkipped) {
    EXPECT_EQ(deliver(R"({"event":"onMicGain","params":{"gain":-6}})", 1),
              std::vector<std::string>{"A mic gain -6"});
}

TEST_F(EventsTest, EventsThatNoListenerCanTakeAreDropped) {
    // Has to exist before the first emit so that it sees all the messages checked below.
    LogCapture log;
    // Each document fails in its own way: an unknown name, a known event that has no callback,
    // params missing, params that are an array, a name that is a number, no name at all, and text
    // that is not JSON. Params that are null are different: the closing document uses them and is
    // delivered with an activity of 0.
    const std::vector<std::string> refused{
        R"({"event":"onNoSuchThing","params":{}})",
        R"({"event":"onMediaStreamFailure","params":{"scopeId":"s1","mediaType":"screen","errCode":4008}})",
        R"({"event":"onMicActivity"})",
        R"({"event":"onMicActivity","params":[1]})",
        R"({"event":7,"params":{}})",
        R"({"params":{}})",
        R"(not json)",
    };
    // Emitted without waiting, since a refused document produces no listener call to wait for.
    for (const std::string& document : refused) {
        plugin.emit(document + "\n");
    }
    // Events keep their order, so once this one is in every refused one was handled.
    EXPECT_EQ(deliver(R"({"event":"onMicActivity","params":null})", 2),
              (std::vector<std::string>{"A mic activity 0", "B mic activity 0"}));
    EXPECT_EQ(log.count(logging::WARN, "Got unsupported event of type: onNoSuchThing"), 1);
    // One message for each malformed document, logged exactly once, so none is reported twice or
    // falls through to another check.
    for (const char* message : {"Cannot parse the TLVEvent as the event params property is missing",
                                "Cannot parse the TLVEvent as the event params property is invalid (not an object)",
                                "Cannot parse the TLVEvent as the event property name is invalid (not a string",
                                "Cannot parse the TLVEvent as the event property name is missing",
                                "Cannot parse the TLVEvent as there are JSON errors"}) {
        EXPECT_EQ(log.count(logging::ERROR, message), 1) << message;
    }
    // This event is dropped as well, but its name is recognised, so it must not be logged as
    // unsupported.
    EXPECT_EQ(log.count(logging::WARN, "Got unsupported event of type: onMediaStreamFailure"), 0);
}

// Events pile up while a callback holds the events thread: beyond the limit those that change no
// call's state are dropped and counted, a call's state change never is.
TEST_F(EventsTest, ABusyListenerLosesOnlyEventsThatChangeNoCallBeyondTheLimit) {
    LogCapture log;
    // Keeps the version callback, and with it the events thread, blocked until the whole burst has
    // been emitted. A promise gives out its future only once, so the callback may run only once.
    std::promise<void> proceed;
    tlv_get_version([](void* opaque, const TLVError*,
                       const TLVString*) { static_cast<std::promise<void>*>(opaque)->get_future().wait(); },
                    platform, &proceed);
    // The request must have reached the fake before it can be answered by its id.
    ASSERT_TRUE(plugin.waitForRequests(1));
    // The result is JSON text, so the version carries its own quotes inside the raw string.
    answer("0", R"("3.0.2.10")");
    // Taken from the delegate itself, so the size of the burst follows the real queue limit.
    const int limit = static_cast<int>(zeb::n_api::TLVServiceDelegate::kMaxQueuedEvents);
    // Sends 40 more events than may wait. The activity only cycles through 0 to 99; the test
    // counts the lines and does not compare their values.
    for (int i = 0; i < limit + 40; ++i) {
        plugin.emit(R"({"event":"onMicActivity","params":{"activity":)" + std::to_string(i % 100) + "}}\n");
    }
    // Sent when the queue is already full: it reports a change of a call's state, so it must get
    // through where the surplus mic events do not.
    plugin.emit(R"({"event":"onSessionReconnected","params":{"scopeId":"s1"}})" "\n");
    // Lets the blocked callback return, after which the events thread works through what is
    // queued.
    proceed.set_value();
    // Listener B is called last for the last event.
    ASSERT_TRUE(events.waitFor("B reconnected"));
    // Of limit + 40 mic events exactly the limit arrives, so 40 were dropped.
    EXPECT_EQ(events.count("A mic activity"), limit);
    // The state change also kept its place: it comes after all the mic events that were sent
    // before it.
    EXPECT_EQ(events.calls().back(), "B reconnected 's1'");
    // The warning carries a running total, so the one checked here was written at the 32nd of the
    // 40 drops and not after the last.
    EXPECT_EQ(log.count(logging::WARN, "Listeners are behind: dropped 32 events so far, the last onMicActivity"), 1);
}

// A remote participant's message may be longer than the record holds: it is cut at 5119
// bytes, before the character that would cross that limit.
TEST_F(EventsTest, ALongMessageIsCutOnACharacterBoundary) {
    std::string data;
    // Goes well past the limit: 10000 characters of two bytes each make 20000 bytes.
    while (data.size() < 20000) {
        data += "\xC3\xA9";  // two bytes each: byte 5119 would split one
    }
    std::string delivered;
    TLVServiceListener listener;
    std::memset(&listener, 0, sizeof listener);
    listener.opaque = &delivered;
    listener.onMessage = [](void* opaque, const TLVMessageEvent* event) {
        // The text must end with a terminator right after its counted length even when it was cut.
        // ASSERT_EQ returns from the enclosing function on failure, which works here because the
        // lambda returns void.
        ASSERT_EQ(event->data.body[event->data.length], '\0');
        *static_cast<std::string*>(opaque) = textOf(event->data) + "|" + std::to_string(event->srcUserId);
    };
    tlv_add_service_listener(&Recorder::none, platform, &recorder, &listener);
    // The two lines waited for are those of A and B. The third listener writes to `delivered` and
    // not to the journal, so it is not counted.
    deliver(R"({"event":"onMessage","params":{"scopeId":"s1","srcUserId":5,"data":")" + data + R"("}})", 2);
    // Events keep their order: once A has this one, the third listener had the message.
    plugin.emit(R"({"event":"onMicGain","params":{"gain":1}})" "\n");
    ASSERT_TRUE(events.waitFor("A mic gain"));
    // Every character starts at an even offset. The one at 5118 would end at byte 5120, past the
    // limit of 5119, so 5118 bytes remain, which is 2559 whole characters. The sender's id arrives
    // intact beside the cut text.
    EXPECT_EQ(delivered, data.substr(0, 5118) + "|5");
}

// What the engine writes for its events arrives in the C records unchanged.
TEST_F(EventsTest, TheEnginesOwnEventWriterReachesTheListeners) {
    // Feeds the writer's output into the fake plug-in exactly as it comes; unlike deliver(),
    // nothing is appended. The lambda has to convert to a plain function pointer and cannot
    // capture the fixture, so it fetches the shared plug-in itself.
    logic::RPluginEventListener writer(
        [](const char* json, unsigned length, void*) { FakePlugin::instance().emit(std::string(json, length)); },
        nullptr);
    // The audio and screen fields are left at their defaults, which gives the flags 1010 and an
    // empty screen sink in the expected lines.
    logic::UserEvent user;
    user.userId = 31;
    user.isConnected = true;
    user.videoPublished = true;
    user.videoSinkId = "sink-31";
    media::ScopeSpeechInfo speech;
    // Given with 31 first, but expected with -1 first: the entries arrive in ascending order of
    // user id. The negative id also shows that the sign survives the trip.
    speech.activity = {{31, 5}, {-1, 2}};
    speech.activeSpeakers = {31};

    // A user event has no media type argument, so its last field is expected to be empty, while
    // the stream event below reports 'video'.
    writer.onUserEvent("s2", user);
    writer.onMediaStreamEvent("s2", MEDIA_TYPE_VIDEO, user);
    writer.onSpeechActivity("s2", speech);
    writer.onMicGain(3);
    // The gain event was written last, so once its line is in, those of the earlier events are
    // too. Waiting for A is enough because B has no gain callback, which is also why seven lines
    // are expected and not eight.
    ASSERT_TRUE(events.waitFor("A mic gain"));
    EXPECT_EQ(events.calls(), (std::vector<std::string>{
                                  "A user 's2' 31 1010 'sink-31' '' ''",
                                  "B user 's2' 31 1010 'sink-31' '' ''",
                                  "A stream 's2' 31 1010 'sink-31' '' 'video'",
                                  "B stream 's2' 31 1010 'sink-31' '' 'video'",
                                  "A speech 's2' -1:2 31:5 / 31",
                                  "B speech 's2' -1:2 31:5 / 31",
                                  "A mic gain 3",
                              }));
}

}  // namespace
}  // namespace tlv::test
