/*
 * Measures a network path by sending paced RTP packets from a thread and scoring the receiver
 * reports that come back. startTest launches runTest, which sends through reporter_ and then hands
 * the gathered reports to scoreNetworkTest, while onPacket feeds incoming reports to the same
 * reporter, which calls onReport. One mutex guards the reporter, the packet, the reports and the
 * flags; the sending loop gives it up only while waiting between packets, which is when the
 * transport's calls get in. Completions run without it.
 */
#include "tlv_sdk/src/client/core/media/control/TestChannelImpl.h"

#include "tlv_sdk/src/client/core/media/video/Packet.h"
#include "tlv_sdk/src/client/core/media/video/RtpPacketizer.h"
#include "tlv_sdk/src/common/Log.h"
#include "tlv_sdk/src/common/StratelException.h"
#include "tlv_sdk/src/common/ThreadName.h"
#include "tlv_sdk/src/common/Utils.h"
#include "tlv_sdk/src/common/WeakHandler.h"
#include "tlv_sdk/src/common/mediapath/rtp/RtcpPackets.h"

namespace tlv::media {
namespace {

constexpr std::uint8_t kPayloadType = 100;
constexpr std::uint8_t kPayloadByte = 0x80;
// Cumulative loss is a 24-bit two's complement number: values from 0x800000 up stand for negatives
// and are brought down by 0x1000000, so 0xFFFFFF becomes -1 while 0x7FFFFF stays 8388607.
constexpr std::int32_t kLostRange = 0x1000000;
constexpr std::int32_t kNegativeLost = 0x800000;

}  // namespace

// Two steps, because weak_from_this, which init relies on, yields an empty pointer until a
// shared_ptr owns the channel.
std::shared_ptr<TestChannelImpl> TestChannelImpl::create(std::uint32_t ssrc,
                                                         std::shared_ptr<comm::MediaTransport> transport,
                                                         std::chrono::milliseconds duration) {
    std::shared_ptr<TestChannelImpl> channel(new TestChannelImpl(ssrc, std::move(transport), duration));
    channel->init();
    return channel;
}

TestChannelImpl::TestChannelImpl(std::uint32_t ssrc, std::shared_ptr<comm::MediaTransport> transport,
                                 std::chrono::milliseconds duration)
    : ssrc_(ssrc),
      transport_(std::move(transport)),
      duration_(duration),
      reporter_(std::make_unique<video::RtpPacketizer>(ssrc, kPayloadType)),
      buffer_(kDefaultPacketSize, kPayloadByte) {}

void TestChannelImpl::init() {
    // The reporter calls back only from calls made with the lock held.
    reporter_->receiverReportHandler = [this](std::int32_t cumulativeLost, std::int32_t fractionLost,
                                              std::int32_t jitter, std::int32_t rttMs) {
        onReport(cumulativeLost, fractionLost, jitter, rttMs);
    };
    // Sends with lock_ held, like the handler below, so sendPacket must not call back into the
    // channel on the same thread: the mutex is not recursive.
    reporter_->extendedPacketHandler = [this](const std::shared_ptr<video::Packet>& packet) {
        transport_->sendPacket(packet->data, static_cast<int>(packet->size));
    };
    reporter_->rtcpHandler = [this](video::Packet& packet) {
        transport_->sendPacket(packet.data, static_cast<int>(packet.size));
    };
    makeTestPacket();

    // The channel holds the transport, so a strong pointer in these handlers would keep both alive
    // in a cycle.
    const std::weak_ptr<TestChannelImpl> weak = weak_from_this();
    const auto onType = utils::weakHandler(weak, &TestChannelImpl::onMediaTransportTypeChanged);
    transport_->setMediaPacketHandler(utils::weakHandler(weak, &TestChannelImpl::onPacket));
    // Listens before asking for the current type, so that a change in between is not missed; until
    // an answer comes the type stays not connected.
    transport_->addTransportTypeListener(weak, onType);
    transport_->getMaxPacketSize(utils::weakHandler(weak, &TestChannelImpl::onMaxPacketSize));
    transport_->getTransportType(onType);
}

TestChannelImpl::~TestChannelImpl() {
    try {
        std::thread test;
        {
            // The flag changes under the lock so that the sending loop cannot miss the wake-up
            // between checking it and going to sleep. The thread is joined only after the lock is
            // released, as it needs the lock itself to finish.
            std::lock_guard<std::mutex> guard(lock_);
            stop_ = true;
            test = std::move(testThread_);
        }
        stopped_.notify_all();
        endTestThread(test);
    } catch (const std::exception& error) {
        TLV_LOG_ERROR("Failed to end the network test: " << error.what());
    }
}

void TestChannelImpl::startTest(int rateKbps, Completion completion) {
    bool started = false;
    std::thread previous;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (!testRunning_) {
            testRunning_ = true;
            // Moved out first: assigning to a std::thread that is still joinable terminates the
            // process.
            previous = std::move(testThread_);
            // The new thread waits for the lock before it starts.
            testThread_ = std::thread([this, rateKbps, completion] { runTest(rateKbps, completion); });
            started = true;
        }
    }
    if (!started) {
        TLV_LOG_WARN("Network test already running");
        completion(0, error_code::kInvalidState, "Network test already running");
        return;
    }
    // Outside the lock: the earlier thread has cleared testRunning_ but may still be inside its
    // completion, which this call then waits for unless it runs on that thread.
    endTestThread(previous);
}

// The thread of an ended test has nothing left to do but maybe its completion, which may end
// the channel or start the next test on that very thread.
void TestChannelImpl::endTestThread(std::thread& test) {
    if (!test.joinable()) {
        return;
    }
    if (test.get_id() == std::this_thread::get_id()) {
        test.detach();
    } else {
        test.join();
    }
}

// The rate is widened to 64 bits before the multiplication and truncated by the division: 1001
// kbps gives 5005 / 4 = 1251.
void TestChannelImpl::runTest(std::int32_t rateKbps, const Completion& completion) {
    utils::nameCurrentThread("network test");
    {
        std::lock_guard<std::mutex> guard(lock_);
        reports_.clear();
    }
    // 125 % of the asked rate.
    const std::int32_t sent = sendTestPackets(std::int64_t{rateKbps} * 5 / 4);
    int score = 0;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // sendTestPackets returns -1 only with stop_ set, and stop_ is never cleared, so the -1
        // ends here and does not reach the scoring.
        if (stop_) {
            TLV_LOG_WARN("Network test complete - Test was cancelled");
            return;
        }
        score = scoreNetworkTest(reports_, sent, transportType_);
        // Cleared before the completion runs, which lets that completion start the next test.
        testRunning_ = false;
    }
    // Last: the completion may release the channel.
    completion(score, error_code::kNone, "no error");
}

std::int32_t TestChannelImpl::sendTestPackets(std::int64_t rateKbps) {
    std::unique_lock<std::mutex> guard(lock_);
    const NetworkTestSchedule schedule = networkTestSchedule(rateKbps, buffer_.size(), duration_);
    // An absolute schedule: a late wake-up does not delay the packets after it.
    auto deadline = std::chrono::steady_clock::now();
    for (std::int32_t i = 0; i < schedule.count; ++i) {
        // Set anew in each round: the send time differs, and onMaxPacketSize may have swapped the
        // packet during the last wait.
        testPacket_->pts = static_cast<std::uint64_t>(utils::getTimeMicros());
        testPacket_->isLastFragment = 1;
        reporter_->onPacketSent(testPacket_);
        deadline += schedule.interval;
        // Releases the lock while waiting, and returns true once stop_ is set or false at the
        // deadline. With a 10 ms interval, waking at 13 ms still leaves the next deadline at 20
        // ms.
        if (stopped_.wait_until(guard, deadline, [this] { return stop_; })) {
            return -1;
        }
    }
    return schedule.count;
}

void TestChannelImpl::makeTestPacket() {
    testPacket_ = std::make_shared<video::Packet>(buffer_.data(), static_cast<std::uint32_t>(buffer_.size()));
}

void TestChannelImpl::onPacket(const std::uint8_t* data, int length) {
    // The sign is checked first, as a negative length would turn into a huge size_t.
    if (length <= 0 || !utils::rtp::isRtcpReceiverReport(data, static_cast<std::size_t>(length))) {
        return;
    }
    // Reports on other streams say nothing of the test's.
    if (utils::rtp::getReportBlockSsrc(data, static_cast<std::size_t>(length)) != ssrc_) {
        return;
    }
    video::Packet report(const_cast<std::uint8_t*>(data), static_cast<std::uint32_t>(length));
    report.pts = static_cast<std::uint64_t>(utils::getTimeMicros());  // the arrival time the RTT needs
    std::lock_guard<std::mutex> guard(lock_);
    reporter_->onReceiverReport(report);
}

void TestChannelImpl::onMediaTransportTypeChanged(MediaTransportType type) {
    std::lock_guard<std::mutex> guard(lock_);
    transportType_ = type;
}

void TestChannelImpl::onMaxPacketSize(int size) {
    std::lock_guard<std::mutex> guard(lock_);
    if (size <= 0 || static_cast<std::size_t>(size) == buffer_.size()) {
        return;
    }
    // A resize may move the storage, so the packet is made again from the new address and length;
    // added bytes get the filler value.
    buffer_.resize(static_cast<std::size_t>(size), kPayloadByte);
    makeTestPacket();
}

void TestChannelImpl::onReport(std::int32_t cumulativeLost, std::int32_t fractionLost, std::int32_t jitter,
                               std::int32_t rttMs) {
    NetworkTestReport report;
    report.time = utils::getTimeMicros();
    // A signed 24-bit field: duplicates make it negative.
    report.cumulativeLost = cumulativeLost >= kNegativeLost ? cumulativeLost - kLostRange : cumulativeLost;
    report.fractionLost = static_cast<std::uint32_t>(fractionLost);
    report.jitterMs = jitter / static_cast<std::int32_t>(video::RtpPacketizer::kClockRate / 1000);
    report.rttMs = rttMs;
    // Once kMaxReports are kept, later ones are dropped and the earliest count.
    if (reports_.size() < kMaxReports) {
        reports_.push_back(report);
    }
}

void TestChannelImpl::setCustomValue(const std::string&, const std::string&) {
    throw logic::LogicException("Current class instance is not configured to work with passed parameter type",
                                error_code::kInvalidArgument);
}

std::string TestChannelImpl::getCustomValue(const std::string&) {
    throw logic::LogicException("Current class instance is not configured to work with passed parameter type",
                                error_code::kInvalidArgument);
}

void TestChannelImpl::setMediaFailureListener(MediaFailureListener listener) {
    std::lock_guard<std::mutex> guard(lock_);
    failureListener_ = std::move(listener);
}

void TestChannelImpl::addParticipant(std::uint32_t ssrcLayer0, std::uint32_t, std::int64_t userId,
                                     std::shared_ptr<VideoSink>, bool) {
    TLV_LOG_WARN("Attempt to add participant " << userId << "; SSRC0 " << ssrcLayer0);
}

void TestChannelImpl::addScreenParticipant(std::uint32_t ssrc, std::int64_t userId, std::shared_ptr<VideoSink>,
                                           bool) {
    TLV_LOG_WARN("Attempt to add screen participant " << userId << "; SSRC " << ssrc);
}

}  // namespace tlv::media
