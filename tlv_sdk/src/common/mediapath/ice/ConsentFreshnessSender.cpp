#include "tlv_sdk/src/common/mediapath/ice/ConsentFreshnessSender.h"

#include "tlv_sdk/src/common/Log.h"

#include <boost/asio/post.hpp>

namespace tlv::netio {
namespace {

long long millisecondsSince(std::chrono::steady_clock::time_point then) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - then).count();
}

}  // namespace

ConsentFreshnessSender::ConsentFreshnessSender(int maxUnanswered) : maxUnanswered_(maxUnanswered) {}

void ConsentFreshnessSender::init(LinkOwner& owner, SendFunction send, ErrorHandler errorHandler,
                                  StateHandler stateHandler) {
    ioContext_ = &owner.ioContext();
    send_ = std::move(send);
    failureHandler_ = [errorHandler] {
        if (errorHandler) {
            errorHandler(kConsentFailedCode);
        }
    };
    stateHandler_ = std::move(stateHandler);
    timer_ = owner.createDeadlineTimer();
    timer_->setErrorHandler(std::move(errorHandler));
}

void ConsentFreshnessSender::start() {
    lastAnswerAt_ = std::chrono::steady_clock::now();
    boost::asio::post(*ioContext_, [self = shared_from_this()] { self->startCycle(); });
}

void ConsentFreshnessSender::onResponse() {
    boost::asio::post(*ioContext_, [self = shared_from_this()] { self->handleAnswer(); });
}

void ConsentFreshnessSender::stop() {
    if (timer_) {
        timer_->cancel();
    }
    boost::asio::post(*ioContext_, [self = shared_from_this()] {
        self->stopped_ = true;
        self->failureHandler_ = nullptr;
        self->stateHandler_ = nullptr;
    });
}

void ConsentFreshnessSender::startCycle() {
    if (stopped_) {
        return;
    }
    checker->createCheck(request_);
    unansweredCount_ = -1;
    cycleStartedAt_ = std::chrono::steady_clock::now();
    sendRequest();
}

void ConsentFreshnessSender::sendRequest() {
    if (stopped_) {
        return;
    }
    if (!request_.empty() && send_) {
        send_(request_.data(), request_.size());
    }
    timer_->start([weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->sendRequest();
        }
    }, kResendIntervalMs);
    ++unansweredCount_;
    if (unansweredCount_ == kUnansweredBeforeProblem && stateHandler_) {
        if (!issueReported_) {
            TLV_LOG_NOTE("Media link unanswered: " << unansweredCount_ + 1 << " consent checks over "
                                                   << millisecondsSince(cycleStartedAt_)
                                                   << " ms, no answer or media for "
                                                   << millisecondsSince(lastAnswerAt_) << " ms");
            stateHandler_(1);
        }
        issueReported_ = true;
        answeredSinceIssue_ = -1;
        return;
    }
    if (unansweredCount_ == maxUnanswered_) {
        TLV_LOG_WARN("Consent freshness failed for media link. No response for " << unansweredCount_
                                                                                 << " connectivity checks");
        if (failureHandler_) {
            failureHandler_();
        }
    }
}

void ConsentFreshnessSender::handleAnswer() {
    if (stopped_) {
        return;
    }
    lastAnswerAt_ = std::chrono::steady_clock::now();
    timer_->start([weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->startCycle();
        }
    }, kCycleIntervalMs);
    if (issueReported_ && stateHandler_) {
        answeredSinceIssue_ += 1;
        if (answeredSinceIssue_ == kAnswersBeforeRecovery) {
            stateHandler_(0);
            issueReported_ = false;
            answeredSinceIssue_ = -1;
        }
    }
}

}  // namespace tlv::netio
