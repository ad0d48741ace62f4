#pragma once

#include "tests/tlv_sdk/logic/scope/ScopeTestDoubles.h"
#include "tests/tlv_sdk/media/control/RecordingMediaController.h"
#include "tests/tlv_sdk/support/CallJournal.h"

#include "tlv_sdk/src/common/StratelException.h"

#include <gtest/gtest.h>

#include <future>

namespace tlv::logic::test {

// A scope connection over links that come up at once and a streamer that signs in at once,
// with recording media; the listener and the media share one journal. Calls run on the
// scope's task processor, as the engine makes them.
class ScopeFixture : public ::testing::Test {
protected:
    ScopeFixture()
    {
        description.scopeId = "scope-7";
        description.connectionTimeout = 5000;
        transports.prepare = comeUpAtOnce;
    }

    ~ScopeFixture() override
    {
        if (connection)
            onScope([this]() { connection->disconnect(); });
        connection.reset();
        processor->stop(false);
    }

    ScopeConnectionParts parts() { return recordedParts(transports, communicator, publisher); }

    // Runs `call` on the task processor: "" when it returns, else "<code> <message>".
    std::string onScope(std::function<void()> call)
    {
        std::promise<std::string> outcome;
        processor->post([&]() {
            try {
                call();
                outcome.set_value("");
            } catch (const StratelException &error) {
                outcome.set_value(std::to_string(error.code()) + " " + error.what());
            }
        });
        return outcome.get_future().get();
    }

    // `connection` must be set.
    std::string connect()
    {
        const std::string outcome = onScope([this]() { connection->connect(description, {"127.0.0.1", 9443}); });
        transports.settle();  // the links have posted their first reports...
        drain(*processor);    // ...and the scope has handled them
        return outcome;
    }

    // Connects and forgets the calls of the set-up.
    void connectAndForget()
    {
        ASSERT_EQ(connect(), "");
        journal->clear();
        communicator->mediaStates.clear();
    }

    // The calls of the media and the listener of one kind, in order.
    std::vector<std::string> mediaCalls() { return journal->callsStartingWith({"audio.", "video.", "controller."}); }
    std::vector<std::string> userCalls()
    {
        return journal->callsStartingWith({"user ", "audio-stream ", "video-stream ", "screen-stream "});
    }

    ConnectionDescription description;
    TestTransports transports;
    std::shared_ptr<FakeCommunicator> communicator;
    std::shared_ptr<RecordingStatsPublisher> publisher;
    std::shared_ptr<tlv::test::CallJournal> journal = std::make_shared<tlv::test::CallJournal>();
    std::shared_ptr<RecordingScopeListener> listener = std::make_shared<RecordingScopeListener>(journal);
    std::shared_ptr<media::test::RecordingMediaController> controller =
        std::make_shared<media::test::RecordingMediaController>(journal);
    std::shared_ptr<utils::TaskProcessor> processor = std::make_shared<utils::TaskProcessor>("test scope");
    std::shared_ptr<BaseScopeConnection> connection;
};

}  // namespace tlv::logic::test
