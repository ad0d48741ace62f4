#pragma once

#include "tlv_sdk/src/client/core/comm/IClientManagementStream.h"

#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace tlv::comm {

// A management stream whose far end is the test: it answers the authentication with a
// scripted reply (or a scripted failure), records what is sent and lets the test push
// server messages or drop the link as the I/O thread would.
class ScriptedManagementStream : public IClientManagementStream {
public:
    void connect(const std::string &host, int port) override;
    ServerMessage authenticate(const ClientMessage &request, unsigned int timeoutMs) override;
    void setProxy(std::optional<netio::ProxySettings>) override {}
    void close() override;
    void sendMessage(const ClientMessage &message) override;
    void setMessageHandler(MessageHandler handler) override { messageHandler_ = std::move(handler); }
    void setCloseHandler(CloseHandler handler) override { closeHandler_ = std::move(handler); }

    void push(ServerMessage message) { messageHandler_(message); }
    void drop() { closeHandler_(); }
    std::vector<ClientMessage> sent();

    // What connect and authenticate do; by default they succeed with `reply`.
    std::function<void()> connectFailure;
    std::function<void()> authenticateFailure;
    ServerMessage reply;

    std::string host;
    int port = 0;
    ClientMessage request;
    unsigned int timeoutMs = 0;
    int closes = 0;

private:
    MessageHandler messageHandler_;
    CloseHandler closeHandler_;
    std::mutex mutex_;
    std::vector<ClientMessage> sent_;
    bool closed_ = false;
};

// An accepted authentication reply with both links on loopback.
ServerMessage acceptedReply();

}  // namespace tlv::comm
