#pragma once

#include "tlv_sdk/src/common/mediapath/ice/IceConnectivityCheckerBase.h"
#include "tlv_sdk/src/common/mediapath/ice/LinkOwner.h"
#include "tlv_sdk/src/common/mediapath/timer/DeadlineTimer.h"

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace tlv::netio {

// Keeps proving that the other side of a media link still answers: a Binding request repeated
// every 500 ms until answered, the next one 2.5 s after each answer. Reports a problem after
// five unanswered sends, its end after four answers, and failure (2007) after maxUnanswered
// unanswered resends. All work runs on the owner's io_context.
class ConsentFreshnessSender : public std::enable_shared_from_this<ConsentFreshnessSender> {
public:
    using SendFunction = std::function<void(const std::uint8_t* bytes, std::size_t length)>;
    using ErrorHandler = std::function<void(int code)>;
    // 1: checks go unanswered; 0: answered again.
    using StateHandler = std::function<void(int state)>;

    static constexpr int kResendIntervalMs = 500;
    static constexpr int kCycleIntervalMs = 2500;
    static constexpr int kUnansweredBeforeProblem = 4;
    static constexpr int kAnswersBeforeRecovery = 3;
    // The link element treats this code as the loss of the link.
    static constexpr int kConsentFailedCode = 2007;

    explicit ConsentFreshnessSender(int maxUnanswered);

    ConsentFreshnessSender(const ConsentFreshnessSender&) = delete;
    ConsentFreshnessSender& operator=(const ConsentFreshnessSender&) = delete;

    // errorHandler gets 2007 when consent fails, or a timer's own error code.
    void init(LinkOwner& owner, SendFunction send, ErrorHandler errorHandler, StateHandler stateHandler);

    // Builds the requests; assigned before start.
    std::shared_ptr<IceConnectivityCheckerBase> checker;

    void start();
    // An answer: a matched Binding response, or a media packet that passed authentication.
    void onResponse();
    // Cancels the timer now; no handler is called afterwards.
    void stop();

private:
    void startCycle();
    void sendRequest();
    void handleAnswer();

    boost::asio::io_context* ioContext_ = nullptr;
    std::unique_ptr<DeadlineTimer> timer_;
    int unansweredCount_ = -1;
    SendFunction send_;
    std::function<void()> failureHandler_;
    StateHandler stateHandler_;
    std::vector<std::uint8_t> request_;
    // For the note that tells a silent far end from this side's own thread running late.
    std::chrono::steady_clock::time_point cycleStartedAt_;
    std::chrono::steady_clock::time_point lastAnswerAt_;
    bool issueReported_ = false;
    int answeredSinceIssue_ = 0;
    const int maxUnanswered_;
    bool stopped_ = false;
};

}  // namespace tlv::netio
