#pragma once

#include "tlv_sdk/src/common/mediapath/ice/IceConnectivityCheckerBase.h"
#include "tlv_sdk/src/common/mediapath/ice/IceCredentials.h"
#include "tlv_sdk/src/common/mediapath/ice/StunAgentSetup.h"

#include <stun/stunagent.h>

#include <string>

namespace tlv::netio {

class IceConnectivityChecker : public IceConnectivityCheckerBase {
public:
    static constexpr uint32_t kPriority = 0x7EFFFFFF;

    IceConnectivityChecker(const IceCredentials& credentials, bool controlling);

    IceConnectivityChecker(const IceConnectivityChecker&) = delete;
    IceConnectivityChecker& operator=(const IceConnectivityChecker&) = delete;

    bool handleStunPacket(const std::uint8_t* bytes, std::size_t length) override;
    void createCheck(std::vector<std::uint8_t>& request) override;

    // Later requests carry USE-CANDIDATE.
    void setUseCandidate(bool useCandidate) { useCandidate_ = useCandidate; }
    // A repeated answer to an earlier request no longer counts as a match.
    void forgetMatchedTransaction();

private:
    StunAgent agent_;
    const bool controlling_;
    bool useCandidate_ = false;
    // The agent keeps a pointer to the password of each request it sent: never modified.
    const std::string requestUserName_;
    const std::string requestPassword_;
    ShortTermValidation validation_;
    StunTransactionId lastMatched_{};
};

}  // namespace tlv::netio
