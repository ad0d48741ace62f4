#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

#include <string>

// Runs a TLS client session over a connected socket: handshake with the host name checked,
// one line sent, one line read. Returns the line read, or "error: ..." when a step fails.
std::string exchangeLineOverTls(boost::asio::ip::tcp::socket &socket, boost::asio::ssl::context &context,
                                const std::string &hostName, const std::string &line);
