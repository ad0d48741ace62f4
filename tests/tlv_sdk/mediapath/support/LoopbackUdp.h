#pragma once

#include <boost/asio/ip/udp.hpp>

#include <array>
#include <cstdint>
#include <functional>

namespace tlv::test {

// A UDP socket on 127.0.0.1 (any free port) that hands every datagram it receives to
// onDatagram and sends to `peer`.
class LoopbackUdp {
public:
    using Handler = std::function<void(const std::uint8_t* bytes, std::size_t length,
                                       const boost::asio::ip::udp::endpoint& from)>;

    explicit LoopbackUdp(boost::asio::io_context& io)
        : socket(io, boost::asio::ip::udp::endpoint(boost::asio::ip::address_v4::loopback(), 0)) {
        receive();
    }

    void send(const std::uint8_t* bytes, std::size_t length) {
        boost::system::error_code ignored;
        socket.send_to(boost::asio::buffer(bytes, length), peer, 0, ignored);
    }

    boost::asio::ip::udp::socket socket;
    boost::asio::ip::udp::endpoint peer;
    Handler onDatagram;

private:
    void receive() {
        socket.async_receive_from(boost::asio::buffer(incoming_), from_,
                                  [this](boost::system::error_code error, std::size_t length) {
                                      if (error) {
                                          return;
                                      }
                                      if (onDatagram) {
                                          onDatagram(incoming_.data(), length, from_);
                                      }
                                      receive();
                                  });
    }

    std::array<std::uint8_t, 4096> incoming_{};
    boost::asio::ip::udp::endpoint from_;
};

}  // namespace tlv::test
