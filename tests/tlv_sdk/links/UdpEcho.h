/*
 * Binds its socket in the constructor and returns datagrams from a receive handler that arms
 * itself again, so one receive at a time uses the shared buffer. Nothing is echoed unless the
 * io_context runs.
 */
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include <array>

namespace tlv::test {

// Sends every datagram back to where it came from.
class UdpEcho {
public:
    UdpEcho(boost::asio::io_context& ioContext, const boost::asio::ip::udp::endpoint& local) : socket_(ioContext, local) { receive(); }
    boost::asio::ip::udp::endpoint endpoint() const { return socket_.local_endpoint(); }

private:
    void receive() {
        socket_.async_receive_from(boost::asio::buffer(buffer_), sender_, [this](const auto& error, std::size_t bytes) {
            // Destroying the socket cancels the receive; this return then touches no member.
            if (error)
                return;
            socket_.send_to(boost::asio::buffer(buffer_.data(), bytes), sender_);
            receive();
        });
    }
    boost::asio::ip::udp::socket socket_;
    boost::asio::ip::udp::endpoint sender_;
    std::array<char, 2048> buffer_{};
};

}  // namespace tlv::test
