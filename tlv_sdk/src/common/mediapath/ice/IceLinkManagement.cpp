#include "tlv_sdk/src/common/mediapath/ice/IceLinkManagement.h"

namespace tlv::comm {
namespace {

// Both class bits of the message type (mask 0x0110) are clear in a request.
bool isStunRequest(const std::uint8_t* bytes, std::size_t length) {
    return length >= 2 && (bytes[0] & 0x01) == 0 && (bytes[1] & 0x10) == 0;
}

}  // namespace

IceLinkManagement::IceLinkManagement(netio::LinkOwner& owner, std::string name)
    : owner_(owner), retransmissionTimer_(owner.createRetransmissionTimer()), name_(std::move(name)) {
    retransmissionTimer_->setName("ConnCheck");
}

IceLinkManagement::~IceLinkManagement() {
    // A wait still pending keeps the timer alive; it must not reach this object any more.
    retransmissionTimer_->cancel();
    retransmissionTimer_->setRetransmitHandler(nullptr);
    retransmissionTimer_->setFailureHandler(nullptr);
}

void IceLinkManagement::startChecks(const netio::IceCredentials& credentials, bool controlling,
                                    RetransmissionParams params, ResultHandler resultHandler) {
    responder_ = std::make_unique<netio::IceResponder>(controlling);
    responder_->setCredentials(credentials);
    checker_ = std::make_shared<netio::IceConnectivityChecker>(credentials, controlling);
    resultHandler_ = std::move(resultHandler);
    checker_->createCheck(request_);

    retransmissionTimer_->setParams(params);
    retransmissionTimer_->setRetransmitHandler([this] { resend(); });
    retransmissionTimer_->setFailureHandler([this] {
        if (resultHandler_) {
            resultHandler_(false);
        }
    });
    state_ = IceLinkState::Checking;
    retransmissionTimer_->start();
}

void IceLinkManagement::resend() {
    // Nothing goes out when the request could not be built.
    if (!request_.empty() && send) {
        send(request_.data(), request_.size());
    }
}

void IceLinkManagement::handlePacket(const std::uint8_t* bytes, std::size_t length,
                                     const boost::asio::ip::udp::endpoint& source) {
    if (state_ == IceLinkState::Idle) {
        return;
    }
    // Requests are the responder's, everything else the checker's: each packet's integrity
    // is checked once.
    if (isStunRequest(bytes, length)) {
        responder_->handlePacket(bytes, length, [this](const std::uint8_t* answer, std::size_t answerLength) {
            if (send) {
                send(answer, answerLength);
            }
        }, source);
    } else if (checker_->handleStunPacket(bytes, length)) {
        onCheckSucceeded();
    }
}

void IceLinkManagement::onCheckSucceeded() {
    switch (state_) {
    case IceLinkState::ConsentRunning:
        consentSender_->onResponse();
        return;
    case IceLinkState::Checking:
        state_ = IceLinkState::CheckSucceeded;
        break;
    case IceLinkState::Nominating:
        state_ = IceLinkState::Nominated;
        break;
    default:
        return;
    }
    retransmissionTimer_->cancel();
    retransmissionTimer_->setName("disabled");
    if (resultHandler_) {
        resultHandler_(true);
    }
}

void IceLinkManagement::nominate() {
    if (!checker_) {
        return;  // not started, or closed
    }
    checker_->setUseCandidate(true);
    checker_->forgetMatchedTransaction();
    checker_->createCheck(request_);
    state_ = IceLinkState::Nominating;
    retransmissionTimer_->setName("UseCandidate");
    retransmissionTimer_->start();
}

void IceLinkManagement::startConsentFreshness() {
    if (!checker_) {
        return;  // not started, or closed
    }
    retransmissionTimer_->cancel();
    retransmissionTimer_->setName("disabled");
    consentSender_ = std::make_shared<netio::ConsentFreshnessSender>(kMaxUnansweredConsentChecks);
    consentSender_->init(owner_, send, errorHandler, consentStateHandler);
    consentSender_->checker = checker_;
    consentSender_->start();
    state_ = IceLinkState::ConsentRunning;
}

void IceLinkManagement::close() {
    retransmissionTimer_->cancel();
    if (consentSender_) {
        consentSender_->stop();
        consentSender_.reset();
    }
    checker_.reset();
    responder_.reset();
    state_ = IceLinkState::Idle;
}

}  // namespace tlv::comm
