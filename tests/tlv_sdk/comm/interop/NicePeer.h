#pragma once

#include "tests/support/GuardedProcess.h"
#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>
#include <vector>

namespace tlv::test {

// The other participant built from libnice and GStreamer's DTLS-SRTP elements
// (interop/nice_peer.py), run for one test and stopped when the object goes away.
class NicePeer {
public:
    NicePeer(const std::string& ufrag, const std::string& password);
    ~NicePeer();

    NicePeer(const NicePeer&) = delete;
    NicePeer& operator=(const NicePeer&) = delete;

    // Starts the peer and waits for its candidate and fingerprint.
    bool start();
    std::string host() const { return host_; }
    std::uint16_t port() const { return port_; }
    const std::string& fingerprint() const { return fingerprint_; }

    // Tells the peer about us; it then runs ICE and DTLS-SRTP.
    void setRemote(const std::string& ufrag, const std::string& password, const std::string& host, std::uint16_t port,
                   const std::string& fingerprint);
    void send(const std::vector<std::uint8_t>& rtp);

    // Reads what the peer printed meanwhile, without waiting.
    void poll();
    bool connected() const { return connected_; }
    const std::vector<std::vector<std::uint8_t>>& received() const { return received_; }
    QString output() const { return output_; }

private:
    void handle(const QString& line);

    GuardedProcess process_;
    QStringList arguments_;
    std::string host_;
    std::uint16_t port_ = 0;
    std::string fingerprint_;
    bool connected_ = false;
    std::vector<std::vector<std::uint8_t>> received_;
    QString output_;
};

}  // namespace tlv::test
