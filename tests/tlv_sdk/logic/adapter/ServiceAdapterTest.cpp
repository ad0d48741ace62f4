// Requests sent through the plug-in entry `invoke` reach the facade with converted arguments
// and are answered through the result callback.
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/writer.h>

#include "tests/tlv_sdk/logic/adapter/RecordingFacade.h"
#include "tests/tlv_sdk/support/CallJournal.h"
#include "tests/tlv_sdk/support/LogCapture.h"
#include "tlv_sdk/src/client/core/StratelServiceExporter.h"

namespace tlv::test {
namespace {

// The outcome of the parse is not checked, so text that is not JSON shows up as missing fields in
// the caller's comparison. The builder hands over ownership of the reader, hence the unique_ptr.
Json::Value parsed(const std::string& text) {
    Json::Value value;
    Json::CharReaderBuilder builder;
    std::string errors;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    reader->parse(text.data(), text.data() + text.size(), &value, &errors);
    return value;
}

// An empty indentation makes JsonCpp write everything on one line without spaces. Its objects keep
// their keys sorted, so a result can be compared with a fixed string whatever order the keys were
// added in.
std::string compact(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, value);
}

// Each answer as "<id> ok <result>" or "<id> error <code> <message>".
void collectAnswer(const char* json, unsigned length, void* opaque) {
    // The text is bounded by its length and not by a terminator, so it is copied before use.
    const std::string text(json, length);
    // The newline closes the answer; the JSON parser skips it as white space.
    EXPECT_EQ(text.back(), '\n');
    const Json::Value response = parsed(text);
    const std::string id = response["id"].asString();
    // The opaque pointer is the journal given when the service was created, handed back unchanged.
    // A false status selects the error form, where code and message take the place of the result.
    static_cast<CallJournal*>(opaque)->add(
        response["status"].asBool()
            ? id + " ok " + compact(response["result"])
            : id + " error " + std::to_string(response["errorCode"].asInt()) + " " + response["errorMessage"].asString());
}

// Events share the journal with the answers. The "event " prefix keeps them from matching a
// request id, but they would still show in tests that compare the whole journal.
void collectEvent(const char* json, unsigned length, void* opaque) {
    static_cast<CallJournal*>(opaque)->add("event " + std::string(json, length));
}

class ServiceAdapterTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(plugin::createServiceWithFacade([this](auto) { return facade; }, &collectAnswer, &collectEvent,
                                                  "3.0.2.10", 8, &answers, &service),
                  0);
    }
    // Disposing here, before the members are destroyed, matters because the service holds a raw
    // pointer to answers. A test that disposes the service itself must set the handle to null, or
    // it would be disposed twice.
    void TearDown() override {
        if (service != nullptr) {
            EXPECT_EQ(entries.disposeService(service), 0);
        }
    }

    // The return value tells whether the entry took the text, not whether the request worked: a
    // malformed request still gives 0, and its fate shows in the answers or the log.
    int invoke(const std::string& text) { return entries.invoke(service, text.data(), static_cast<int>(text.size())); }

    // Sends one request and waits for its answer.
    std::string call(const std::string& id, const std::string& method, const std::string& params) {
        // The params go in as raw JSON, so the caller writes "null", "[]" or a full array and has
        // to quote strings itself.
        EXPECT_EQ(invoke(R"({"id":")" + id + R"(","methodName":")" + method + R"(","params":)" + params + "}"), 0);
        // The space after the id keeps request "1" from being satisfied by an answer to "10".
        EXPECT_TRUE(answers.waitFor(id + " ")) << method << " " << params;
        // Returns the first match without its id, so "7 ok null" gives "ok null". An id used twice
        // in one test would return the older answer, so callers need a fresh id for each request
        // they expect an answer to.
        for (const std::string& answer : answers.callsStartingWith({id + " "})) {
            return answer.substr(id.size() + 1);
        }
        // Reached when no answer came; the expectation above has then already failed.
        return "";
    }

    const zeb::sstub::ServiceEntryPoints& entries = plugin::libraryEntryPoints();
    // Shared with the service, so the journal can still be read after the service has been
    // disposed and has let go of the facade.
    std::shared_ptr<RecordingFacade> facade = std::make_shared<RecordingFacade>();
    // Written through a raw pointer from the callbacks, so it has to outlive the service.
    CallJournal answers;
    zeb::sstub::ServiceHandle service = nullptr;
};

// One row of the table: a request, the single facade call it should cause and the answer without
// its id.
struct MethodCase {
    std::string method;
    std::string params;
    std::string facadeCall;  // what the facade saw last; empty: nothing
    std::string answer;
};

TEST_F(ServiceAdapterTest, EveryMethodReachesTheFacadeOrIsRefused) {
    // Has no url, which is why the connect row expects an empty "url=", and its 320x240 video
    // shows that the nested object is converted too.
    const std::string descriptor =
        R"({"scopeId":"room","authDetails":{"userId":42,"salt":"s","expires":1,"signature":"x"},)"
        R"("videoStream":{"maxWidth":320,"maxHeight":240,"maxFps":15,"useAdaptation":true}})";
    // The rows probe the edges of each conversion. 9007199254740993 is 2^53 + 1, which a double
    // cannot hold, so it would change if the id passed through floating point;
    // 18446744073709551615 is beyond a signed 64-bit integer and is refused. Device ids are text
    // that must be a whole number: "-1" passes, while "2a", " 2" and "" do not. Ports are tried at
    // 0, 65535 and 65536. playTestSound is lenient instead: wrong params select the default sound.
    const std::vector<MethodCase> cases{
        {"getVersion", "null", "getVersion", R"(ok "3.0.2.10")"},
        {"setApplicationId", "[9007199254740993]", "setApplicationId 9007199254740993", "ok null"},
        {"setApplicationId", "[18446744073709551615]", "", "error 1002 Invalid application id parameter - should be int"},
        {"setApplicationId", "[]", "", "error 1002 Missing application id parameter"},
        {"getScreenCaptureSources", "[160]", "getScreenCaptureSources 160", R"(ok [{"id":"w1"}])"},
        {"getScreenCaptureSources", "[\"160\"]", "", "error 1002 Invalid native width parameter - should be int"},
        {"getVideoCaptureDeviceNames", "[]", "getVideoCaptureDeviceNames", R"(ok {"usb-1":"A","usb-2":"B"})"},
        {"getVideoCaptureDevice", "[]", "getVideoCaptureDevice", R"(ok "usb-1")"},
        {"setVideoCaptureDevice", R"(["usb-2"])", "setVideoCaptureDevice usb-2", "ok null"},
        {"setVideoCaptureDevice", "[2]", "", "error 1002 Invalid device id parameter - should be string"},
        {"getAudioCaptureDeviceNames", "[]", "getAudioCaptureDeviceNames", R"(ok [{"key":"","name":"Built-in"},{"key":"usb-headset","name":"Headset"}])"},
        {"getAudioCaptureDevice", "[]", "getAudioCaptureDevice", R"(ok "1")"},
        {"setAudioCaptureDevice", R"(["2"])", "setAudioCaptureDevice 2", "ok null"},
        {"setAudioCaptureDevice", R"(["2a"])", "", "error 1002 Invalid device id: 2a"},
        {"setAudioCaptureDevice", R"([" 2"])", "", "error 1002 Invalid device id:  2"},
        {"setAudioCaptureDevice", R"([""])", "", "error 1002 Invalid device id: "},
        {"setAudioCaptureDevice", "[]", "", "error 1002 Missing device id parameter"},
        {"getAudioOutputDeviceNames", "[]", "getAudioOutputDeviceNames", R"(ok [{"key":"speakers","name":"Speakers"}])"},
        {"getAudioOutputDevice", "[]", "getAudioOutputDevice", R"(ok "0")"},
        {"setAudioOutputDevice", R"(["-1"])", "setAudioOutputDevice -1", "ok null"},
        {"getSpeakersVolume", "[]", "getSpeakersVolume", "ok 80"},
        {"setSpeakersVolume", "[55]", "setSpeakersVolume 55", "ok null"},
        {"setSpeakersVolume", "[5.5]", "", "error 1002 Invalid volume parameter - should be int"},
        {"setSpeakersVolume", "[\"5\"]", "", "error 1002 Invalid volume parameter - should be int"},
        {"setSpeakersVolume", "[]", "", "error 1002 Missing volume parameter"},
        {"getMicrophoneVolume", "[]", "getMicrophoneVolume", "ok 60"},
        {"setMicrophoneVolume", "[7]", "setMicrophoneVolume 7", "ok null"},
        {"getHostCpuDetails", "[]", "getHostCpuDetails", R"(ok {"cores":8})"},
        {"playTestSound", R"(["ring.wav"])", "playTestSound ring.wav", "ok null"},
        {"playTestSound", R"(["a","b"])", "playTestSound (default)", "ok null"},
        {"playTestSound", "[1]", "playTestSound (default)", "ok null"},
        {"playTestSound", "null", "playTestSound (default)", "ok null"},
        {"startLocalVideo", "[]", "startLocalVideo", R"(ok "preview-1")"},
        {"stopLocalVideo", "[]", "stopLocalVideo", "ok null"},
        {"connect", "[" + descriptor + "]", "connect scope=room url= user=42 video=320x240", "ok null"},
        {"connect", "[5]", "", "error 1002 Invalid connection descriptor parameter - should be object"},
        {"connect", "[]", "", "error 1002 Missing connection descriptor parameter"},
        {"disconnect", R"(["room"])", "disconnect room", "ok null"},
        {"disconnect", "[1]", "", "error 1002 Invalid scope id parameter - should be string"},
        {"deferredDisconnect", R"(["room","soon"])", "", "error 1002 Invalid timeout parameter - should be integer"},
        {"deferredDisconnect", R"(["room"])", "", "error 1002 Not enough parameters"},
        {"cancelDeferredDisconnect", R"(["room"])", "cancelDeferredDisconnect room", "ok null"},
        {"publish", R"(["room","screen",{"nativeWidth":300,"windowId":"w1","scale":0.5,"on":true,"none":null}])",
         "publish room screen {nativeWidth=300,none=,on=true,scale=0.5,windowId=w1}", "ok null"},
        {"publish", R"(["room","video"])", "publish room video {}", "ok null"},
        {"publish", R"(["room","video",[1]])", "", "error 1002 Invalid options parameter - should be object"},
        {"publish", R"(["room"])", "",
         "error 1002 Wrong number of params given, scope id and media type are required"},
        {"unpublish", R"(["room","audio"])", "unpublish room audio", "ok null"},
        {"unpublish", R"(["room",1])", "", "error 1002 Invalid media type parameter - should be string"},
        {"reconfigureVideo", R"(["room",{"maxWidth":640,"maxHeight":360,"maxFps":20,"useAdaptation":false}])",
         "reconfigureVideo room 640x360@20", "ok null"},
        {"reconfigureVideo", R"(["room",3])", "", "error 1002 Invalid video stream parameter - should be object"},
        {"startMeasuringStatistics", R"(["room",5])", "startMeasuringStatistics room 5", "ok null"},
        {"startMeasuringStatistics", R"(["room"])", "", "error 1002 Not enough params given"},
        {"stopMeasuringStatistics", R"(["room"])", "stopMeasuringStatistics room", "ok null"},
        {"monitorMicActivity", "[true]", "monitorMicActivity on", "ok null"},
        {"monitorMicActivity", "[1]", "", "error 1002 Invalid \"enabled\" parameter - should be bool"},
        {"monitorSpeechActivity", R"(["room",false])", "monitorSpeechActivity room off", "ok null"},
        {"getLogFileTag", "[]", "getLogFileTag", R"(ok "tag-1")"},
        {"setProperty", R"(["global.a.b","v"])", "setCustomValue global|a|b v", "ok null"},
        {"setProperty", R"(["global..b","v"])", "", "error 1002 Empty section in key"},
        {"getProperty", R"(["dev.x"])", "getCustomValue dev|x", R"(ok "value of dev.x")"},
        {"getProperty", "[1]", "", "error 1002 Invalid key parameter - should be string"},
        {"setProxyServer", R"(["socks","proxy",1080])", "setProxyServer socks proxy 1080", "ok null"},
        {"setProxyServer", R"(["http","proxy",65535])", "setProxyServer http proxy 65535", "ok null"},
        {"setProxyServer", R"(["http","proxy",0])", "", "error 1002 Proxy server port must be in range 1-65535"},
        {"setProxyServer", R"(["http","proxy",65536])", "", "error 1002 Proxy server port must be in range 1-65535"},
        {"setProxyServer", R"(["http","proxy",-5])", "", "error 1002 Proxy server port must be in range 1-65535"},
        {"setProxyServer", R"(["http","proxy","80"])", "", "error 1002 Invalid port parameter - should be integer"},
        {"setProxyServer", R"(["http","proxy"])", "", "error 1002 Not enough params given"},
        {"setProxyCredentials", R"(["user","pw"])", "setProxyCredentials user pw", "ok null"},
        {"setProxyCredentials", R"(["user",1])", "", "error 1002 Invalid password parameter - should be string"},
        {"fetchConfig", R"(["https://c/app.json"])", "fetchConfig https://c/app.json", "ok null"},
        {"fetchConfig", "[]", "", "error 1002 Not enough params given"},
        {"setAllowedSenders", R"(["room","VIDEO",[1,2,2]])", "setAllowedSenders room {1,2} video", "ok null"},
        {"setAllowedSenders", R"(["room","data",null])", "setAllowedSenders room {} audio", "ok null"},
        {"setAllowedSenders", R"(["room","video","all"])", "",
         "error 1002 Invalid senders parameter - should be array or string"},
        {"setAllowedSenders", R"(["room","video",[1,"2"]])", "",
         "error 1002 Invalid senders parameter - one of the items in array is not an integer"},
        {"setAllowedSenders", R"(["room","video"])", "", "error 1002 Not enough params given"},
        {"sendMessage", R"(["room","hi"])", "sendMessage room hi (all)", "ok null"},
        {"sendMessage", R"(["room","hi",12])", "sendMessage room hi 12", "ok null"},
        {"sendMessage", R"(["room","hi","12"])", "", "error 1002 Invalid recipient id parameter - should be integer"},
        {"startEventsTracking", R"(["/tmp/events"])", "startEventsTracking /tmp/events", "ok null"},
        {"getEventsChecksum", "[]", "getEventsChecksum", R"(ok "c0ffee")"},
        {"flushEvents", R"(["sig","x"])", "", "error 1002 Invalid expiryTimestamp parameter - should be integer"},
        {"echo", R"([{"a":[1,{"b":null}]}])", "", R"(ok {"a":[1,{"b":null}]})"},
        {"echo", "[]", "", "ok null"},
        {"noSuchMethod", "[]", "", "error -1 Method is not recognized: noSuchMethod"},
    };
    // The row's index serves as request id, which keeps the ids distinct within the one service
    // that all rows share.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const MethodCase& method = cases[i];
        // Without this the calls of earlier rows would be counted against this one.
        facade->journal.clear();
        EXPECT_EQ(call(std::to_string(i), method.method, method.params), method.answer)
            << method.method << " " << method.params;
        // The empty prefix matches every line, so unexpected calls are seen as well.
        const auto calls = facade->journal.callsStartingWith({""});
        std::vector<std::string> facadeCalls;
        for (const std::string& line : calls) {
            // A refused request is also reported through trackEvent, and a slow one may be.
            // Neither is the call under test, so these lines are left out.
            if (line.rfind("trackEvent", 0) != 0) {
                facadeCalls.push_back(line);
            }
        }
        // Comparing whole lists catches a second call as well as a missing one. An empty
        // facadeCall means the request was refused before the facade or, like echo, answered
        // without it.
        EXPECT_EQ(facadeCalls, method.facadeCall.empty() ? std::vector<std::string>{}
                                                         : std::vector<std::string>{method.facadeCall})
            << method.method << " " << method.params;
    }
}

TEST_F(ServiceAdapterTest, A32BitParameterOutOfRangeIsAnsweredWithMinusOne) {
    // 4294967296 is 2^32, one more than 32 bits can hold, so reading the number already fails and
    // gives the general code -1. The table's 65536 can be read and fails the port check instead,
    // with 1002.
    const std::string answer = call("1", "setProxyServer", R"(["http","proxy",4294967296])");
    // rfind with position 0 tests for a prefix: the code is fixed here, while the wording after it
    // is left open.
    EXPECT_EQ(answer.rfind("error -1 ", 0), 0u) << answer;
    // An object as an option value has no text form, so this conversion fails in the same general
    // way.
    EXPECT_EQ(call("2", "publish", R"(["room","video",{"a":{}}])").rfind("error -1 ", 0), 0u);
}

TEST_F(ServiceAdapterTest, MalformedRequestsAreAnsweredOnlyWhenTheyHaveAnId) {
    // Has to exist before the first bad request, as the log is the one place where unanswered
    // requests leave a trace.
    LogCapture log;
    EXPECT_EQ(invoke(R"({"id":"7","methodName":"getVersion","params":{}})"), 0);
    // Read without waiting, so this answer must be given before invoke returns.
    EXPECT_EQ(answers.calls(),
              std::vector<std::string>{
                  R"(7 error -1 Cannot process the request as the request "params property is not an array")"});
    answers.clear();
    // An id alone does not earn an answer: requests 8 and 9 have one but lack the method or the
    // params, and they are just logged like the two without an id.
    for (const char* text : {"not json", R"({"methodName":"getVersion","params":[]})",
                             R"({"id":"8","params":[]})", R"({"id":"9","methodName":"getVersion"})"}) {
        EXPECT_EQ(invoke(text), 0) << text;
    }
    EXPECT_TRUE(answers.calls().empty());
    // One reason for each text above, in the same order.
    for (const char* reason : {R"(string contains invalid JSON syntax errors.")", R"(does not contain the id property.")",
                               R"(does not contain the method property.")", R"(does not contain the params property.")"}) {
        EXPECT_TRUE(log.contains(logging::ERROR, std::string("Failed to process JSON request due to: (Cannot process "
                                                             "the request as the request \"") +
                                                     reason + ", -1)"))
            << reason;
    }
    // A request with null params reaches its method, which sees no params.
    EXPECT_EQ(call("10", "echo", "null"), "ok null");
    // Empty text and a null service are turned down by the entry itself, with -1 as its return
    // value and no answer.
    EXPECT_EQ(invoke(""), -1);
    EXPECT_EQ(entries.invoke(nullptr, "{}", 2), -1);
}

TEST_F(ServiceAdapterTest, ProxyRequestsWithTheirSpecialIdsAreAnsweredOnlyOnFailure) {
    // With the ids -2 and -1 these two methods stay silent on success.
    EXPECT_EQ(invoke(R"({"id":"-2","methodName":"setProxyServer","params":["http","p",8080]})"), 0);
    EXPECT_EQ(invoke(R"({"id":"-1","methodName":"setProxyCredentials","params":["u","p"]})"), 0);
    // The NoResp names give the same silence with ordinary ids, and the facade sees the same
    // operations as for the plain names.
    EXPECT_EQ(invoke(R"({"id":"3","methodName":"setProxyServerNoResp","params":["http","p",8081]})"), 0);
    EXPECT_EQ(invoke(R"({"id":"4","methodName":"setProxyCredentialsNoResp","params":["u","q"]})"), 0);
    // The port is text here, so the request fails and is answered in spite of its id. It is also
    // sent last: with requests handled in order, its answer shows that the four before it are done
    // and the journal can be compared.
    EXPECT_EQ(call("-2", "setProxyServer", R"(["http","p","8080"])"),
              "error 1002 Invalid port parameter - should be integer");
    EXPECT_EQ(facade->journal.callsStartingWith({"setProxy"}),
              (std::vector<std::string>{"setProxyServer http p 8080", "setProxyCredentials u p",
                                        "setProxyServer http p 8081", "setProxyCredentials u q"}));
    // Just the failure was answered; the four successes added nothing.
    EXPECT_EQ(answers.calls().size(), 1u);
}

// The log shows what was asked without the secrets it carried.
TEST_F(ServiceAdapterTest, RequestLogsLeaveCredentialsOut) {
    // Capturing starts before the requests, so their log lines are included in the search below.
    LogCapture log;
    // The values are unusual words, so finding one in the log can only mean that it was copied
    // from the request.
    call("1", "setProxyCredentials", R"(["proxy-user","proxy-secret"])");
    call("2", "connect", R"([{"scopeId":"r","authDetails":{"userId":1,"salt":"salt-9","expires":1,"signature":"sig-9"}}])");
    // Checked first because an empty log would pass the search for secrets without proving
    // anything.
    EXPECT_TRUE(log.contains(logging::NOTE, "Processing JSON request: ")) << log.text();
    for (const char* secret : {"proxy-user", "proxy-secret", "salt-9", "sig-9"}) {
        EXPECT_EQ(log.text().find(secret), std::string::npos) << secret;
    }
}

TEST_F(ServiceAdapterTest, FailuresAndSlowCallsAreTracked) {
    // Armed for one call: the facade throws instead of disconnecting, with a code and message that
    // have to come through unchanged.
    facade->failNext("disconnect", logic::LogicException("Trying to call disconnect on not connected scope", 1001));
    EXPECT_EQ(call("1", "disconnect", R"(["room"])"), "error 1001 Trying to call disconnect on not connected scope");
    // The failed call is reported back through the facade's own trackEvent. Attributes are in key
    // order, so method comes before reason.
    EXPECT_EQ(facade->journal.callsStartingWith({"trackEvent"}),
              std::vector<std::string>{
                  "trackEvent apiMethodCallFail {method=disconnect,reason=Trying to call disconnect on not connected scope}"});
}

// Builds the adapter directly, without the plug-in entry, so that the clock can be replaced and no
// real time has to pass.
TEST(ServiceAdapterTiming, OnlyCallsSlowerThan500MillisecondsAreTracked) {
    auto facade = std::make_shared<RecordingFacade>();
    auto logicThread = std::make_shared<utils::TaskProcessor>("adapter test");
    CallJournal answers;
    // The adapter's clock reads this variable by reference, so assigning to it moves time forward.
    std::uint64_t now = 0;
    auto adapter = std::make_shared<logic::TLVServiceAdapter>(facade, &collectAnswer, &answers, logicThread,
                                                              [&now] { return now; });
    // The two values lie on either side of the limit: 500 ms exactly is not tracked, 501 ms is.
    for (const std::uint64_t millis : {500u, 501u}) {
        logic::CallResult call;
        call.requestId = std::to_string(millis);
        call.methodName = "connect";
        call.startNanos = 1000;
        // For 501 the clock reads 501001000 ns; less the start of 1000 ns that leaves 501000000
        // ns, or the 501 ms expected in callTime. The start is not zero, so a duration taken from
        // the clock alone would be off.
        now = 1000 + millis * 1000000;
        adapter->reportResult(call);
    }
    // A single line is expected, so the call of 500 ms left none. It is read without waiting, as
    // reportResult tracks before it returns.
    EXPECT_EQ(facade->journal.callsStartingWith({"trackEvent"}),
              std::vector<std::string>{"trackEvent apiMethodTime {callTime=501,method=connect}"});
    logicThread->stop(false);
}

TEST_F(ServiceAdapterTest, DeferredMethodsAnswerWhenTheirWorkEndsFromAnyThread) {
    EXPECT_EQ(invoke(R"({"id":"1","methodName":"networkTest","params":[{"url":"streamer:443","authDetails":{"userId":1,"salt":"s",)"
                     R"("expires":1,"signature":"x"}}]})"),
              0);
    // Its completion is lost when request 4 flushes as well, because the facade keeps one. Request
    // 2 therefore never appears among the answers.
    EXPECT_EQ(invoke(R"({"id":"2","methodName":"flushEvents","params":["sig",99]})"), 0);
    EXPECT_EQ(invoke(R"({"id":"3","methodName":"deferredDisconnect","params":["room",500]})"), 0);
    EXPECT_EQ(invoke(R"({"id":"4","methodName":"flushEvents","params":["sig",100]})"), 0);
    // The completions come with the facade's calls, so these have to be in the journal before the
    // test uses them. Waiting for two flushes makes sure that the completion kept is request 4's.
    ASSERT_TRUE(facade->journal.waitForCount("flushEvents", 2));
    ASSERT_TRUE(facade->journal.waitFor("deferredDisconnect room 500"));
    // Accepting a deferred request must not answer it: at this point the work has started and not
    // ended.
    ASSERT_EQ(answers.calls(), std::vector<std::string>{});

    // Runs the completions on a thread the service does not know, since real work may end
    // anywhere. The join keeps the captured locals in use only while they exist.
    std::thread([&] {
        facade->networkTestDone(3, 0, "");
        // An exception given to a completion becomes an error answer with the same code and
        // message.
        facade->disconnectDone(logic::LogicException("Deferred disconnect was cancelled", 1001));
        facade->flushDone(Json::Value());
    }).join();
    // The empty prefix counts answers whatever their id.
    ASSERT_TRUE(answers.waitForCount("", 3));
    // The answers follow the order in which the completions were called, not the order of the
    // requests.
    EXPECT_EQ(answers.calls(),
              (std::vector<std::string>{"1 ok 3", "3 error 1001 Deferred disconnect was cancelled", "4 ok null"}));
}

TEST_F(ServiceAdapterTest, NothingIsAnsweredOnceTheServiceIsDisposed) {
    EXPECT_EQ(invoke(R"({"id":"1","methodName":"flushEvents","params":["sig",1]})"), 0);
    ASSERT_TRUE(facade->journal.waitFor("flushEvents"));
    // A copy, so the completion can be called after the service has gone, as late work might do.
    const auto done = facade->flushDone;
    EXPECT_EQ(entries.disposeService(service), 0);
    // Tells TearDown that there is nothing left to dispose.
    service = nullptr;
    // Disposal has to pass on to the facade, which can still be asked since the fixture holds it
    // too.
    EXPECT_TRUE(facade->journal.waitFor("release"));
    done(Json::Value());  // the adapter is gone: nothing to answer through
    EXPECT_TRUE(answers.calls().empty());
}

TEST_F(ServiceAdapterTest, RenderingAndRawAudioReachTheFacade) {
    // The braces zero the whole record, so both length fields are 0; just the text of the sink id
    // is filled in for the journal.
    media::RenderRecord render{};
    std::strcpy(render.sinkId, "s1");
    media::DirectRenderRecord direct{};
    std::strcpy(direct.sinkId, "s2");
    const TLVDrawRequest draw{};
    const TLVVideoFrame frame{};
    std::int16_t samples[160] = {};
    int count = 0;
    EXPECT_EQ(entries.injectFrame(service, &frame), 0);
    // 3 and 4 are the facade's fixed renderer ids, different so that a mix-up of the two entries
    // would show.
    EXPECT_EQ(entries.startRender(service, &render), 3);
    EXPECT_EQ(entries.startDirectRender(service, &direct), 4);
    // The facade's stopRender returns nothing and draw returns a bool; the entries turn both into
    // 1 for success, while -1 is kept for failure.
    EXPECT_EQ(entries.stopRender(service, 4), 1);
    EXPECT_EQ(entries.draw(service, &draw), 1);
    EXPECT_EQ(entries.externalRecordingInsertData(service, samples, 160, 16000, 10), 0);
    EXPECT_EQ(entries.externalPlayoutGetData(service, samples, 16000, 10, &count), 0);
    // Comes back through the pointer argument: 160 samples, which at 16000 Hz is 10 ms of sound.
    EXPECT_EQ(count, 160);
    // The prefixes pick out the operations of this test, and the list fixes their order and their
    // arguments.
    EXPECT_EQ(facade->journal.callsStartingWith({"inject", "start", "stop", "draw", "external"}),
              (std::vector<std::string>{"injectFrame", "startRender s1", "startDirectRender s2", "stopRender 4", "draw",
                                        "externalRecordingInsertData 160 16000 10", "externalPlayoutGetData 16000 10"}));
    // The loop has one turn and serves to name a typed null handle. The entries must answer -1 for
    // it without touching a service.
    for (auto* nothing : {static_cast<zeb::sstub::ServiceHandle>(nullptr)}) {
        EXPECT_EQ(entries.startRender(nothing, &render), -1);
        EXPECT_EQ(entries.stopRender(nothing, 1), -1);
        EXPECT_EQ(entries.draw(nothing, &draw), -1);
        EXPECT_EQ(entries.injectFrame(nothing, &frame), -1);
        EXPECT_EQ(entries.externalPlayoutGetData(nothing, samples, 16000, 10, &count), -1);
        EXPECT_EQ(entries.disposeService(nothing), -1);
    }
}

// The service reads a render record's texts by its length fields, so a length the field cannot
// hold is refused before anything reads it.
TEST_F(ServiceAdapterTest, RenderRecordsClaimingMoreTextThanTheirFieldsAreRefused) {
    struct Case {
        std::string name;
        std::uint32_t sinkIdLength;
        std::uint32_t filterLength;
        int expected;  // the entry's answer: the facade's renderer id, or -1
    };
    // 254 is the largest length accepted and 255 the first refused, for either field. 0xFFFFFFFF
    // guards against a check that adds one first: in 32 bits the sum wraps to 0 and would look
    // small enough.
    const std::vector<Case> windowCases{{"both full", 254, 254, 3},
                                        {"sink id one byte over", 255, 0, -1},
                                        {"sink id far over", 100000, 0, -1},
                                        {"filter one byte over", 2, 255, -1},
                                        {"filter all ones", 2, 0xFFFFFFFF, -1}};
    for (const Case& c : windowCases) {
        media::RenderRecord render{};
        // The text itself is short in every row, so the claimed length alone decides the outcome.
        std::strcpy(render.sinkId, "s1");
        render.sinkIdLength = c.sinkIdLength;
        render.filterLength = c.filterLength;
        facade->journal.clear();
        EXPECT_EQ(entries.startRender(service, &render), c.expected) << c.name;
        // Looks at the journal as well as the return value: a refused record must not get as far
        // as the facade, and an accepted one must arrive once.
        EXPECT_EQ(facade->journal.callsStartingWith({"startRender"}).size(), c.expected == -1 ? 0u : 1u) << c.name;
    }
    // This record is tested through its sink id alone, so filterLength is 0 in these rows and is
    // not read.
    const std::vector<Case> directCases{
        {"full", 254, 0, 4}, {"one byte over", 255, 0, -1}, {"all ones", 0xFFFFFFFF, 0, -1}};
    for (const Case& c : directCases) {
        media::DirectRenderRecord direct{};
        std::strcpy(direct.sinkId, "s2");
        direct.sinkIdLength = c.sinkIdLength;
        facade->journal.clear();
        EXPECT_EQ(entries.startDirectRender(service, &direct), c.expected) << c.name;
        EXPECT_EQ(facade->journal.callsStartingWith({"startDirectRender"}).size(), c.expected == -1 ? 0u : 1u)
            << c.name;
    }
}

// An exception that left an entry point would end the host's program: the host gets -1 instead,
// and the service goes on.
TEST_F(ServiceAdapterTest, FailuresBehindTheEntryPointsStayInside) {
    // Zeroed records claim no text and so pass the length checks, which leaves the facade's
    // exception as the cause of the -1 below.
    media::RenderRecord render{};
    media::DirectRenderRecord direct{};
    const TLVDrawRequest draw{};
    const TLVVideoFrame frame{};
    std::int16_t samples[160] = {};
    int count = 0;
    // The calls are stored with their names so that one loop can break each operation in turn.
    // They capture the locals by reference and run while those are in scope.
    const std::vector<std::pair<std::string, std::function<int()>>> calls{
        {"startRender", [&] { return entries.startRender(service, &render); }},
        {"startDirectRender", [&] { return entries.startDirectRender(service, &direct); }},
        {"stopRender", [&] { return entries.stopRender(service, 4); }},
        {"draw", [&] { return entries.draw(service, &draw); }},
        {"injectFrame", [&] { return entries.injectFrame(service, &frame); }},
        {"externalRecordingInsertData",
         [&] { return entries.externalRecordingInsertData(service, samples, 160, 16000, 10); }},
        {"externalPlayoutGetData", [&] { return entries.externalPlayoutGetData(service, samples, 16000, 10, &count); }},
    };
    for (const auto& [operation, call] : calls) {
        // Armed anew in each turn, as a failure serves one call.
        facade->failNext(operation, StratelException("broken " + operation));
        EXPECT_EQ(call(), -1) << operation;
    }
    // After seven failures an ordinary request is still answered. Here call is the fixture's
    // method again; inside the loop the name meant the stored function.
    EXPECT_EQ(call("1", "getVersion", "null"), R"(ok "3.0.2.10")");
}

TEST(ServiceCreation, ACreatorOlderThanTheMinimumIsRefused) {
    auto facade = std::make_shared<RecordingFacade>();
    CallJournal answers;
    zeb::sstub::ServiceHandle service = nullptr;
    const auto make = [facade](auto) { return facade; };
    // A version below the minimum has its own code, 1008, so the host can tell it from other
    // failures. The handle must stay null, as there is nothing to dispose.
    EXPECT_EQ(plugin::createServiceWithFacade(make, &collectAnswer, &collectEvent, "-1.0.0.0", 8, &answers, &service),
              1008);
    EXPECT_EQ(service, nullptr);
    // Text that is not a version fails with the general -1.
    EXPECT_EQ(plugin::createServiceWithFacade(make, &collectAnswer, &collectEvent, "x.1", 3, &answers, &service), -1);
    EXPECT_EQ(service, nullptr);
    // An empty version is accepted: a creator that does not give one is not treated as too old.
    ASSERT_EQ(plugin::createServiceWithFacade(make, &collectAnswer, &collectEvent, "", 0, &answers, &service), 0);
    EXPECT_EQ(plugin::libraryEntryPoints().disposeService(service), 0);
}

// The banner names the release the library was built from and nothing of the build's moment:
// the same sources give the same library.
TEST(ServiceCreation, TheBannerNamesTheReleaseNotTheBuildTime) {
    // Declared before the service is created, because the banner is logged during creation.
    LogCapture log;
    auto facade = std::make_shared<RecordingFacade>();
    CallJournal answers;
    zeb::sstub::ServiceHandle service = nullptr;
    ASSERT_EQ(plugin::createServiceWithFacade([facade](auto) { return facade; }, &collectAnswer, &collectEvent, "", 0,
                                              &answers, &service),
              0);
    // The expected text uses the build's own version macro, so it needs no change from release to
    // release.
    EXPECT_TRUE(log.contains(logging::NOTE, std::string("Built from release ") + TLV_RELEASE_VERSION))
        << log.text();
    EXPECT_EQ(plugin::libraryEntryPoints().disposeService(service), 0);
}

}  // namespace
}  // namespace tlv::test
