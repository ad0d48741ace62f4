#include "tests/tlv_sdk/netio/TlsClient.h"

#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include <istream>

std::string exchangeLineOverTls(boost::asio::ip::tcp::socket &socket, boost::asio::ssl::context &context,
                                const std::string &hostName, const std::string &line)
{
    boost::asio::ssl::stream<boost::asio::ip::tcp::socket &> stream(socket, context);
    stream.set_verify_callback(boost::asio::ssl::host_name_verification(hostName));
    SSL_set_tlsext_host_name(stream.native_handle(), hostName.c_str());
    boost::system::error_code error;
    stream.handshake(boost::asio::ssl::stream_base::client, error);
    if (error)
        return "error: " + error.message();
    boost::asio::write(stream, boost::asio::buffer(line + "\n"), error);
    boost::asio::streambuf received;
    if (!error)
        boost::asio::read_until(stream, received, '\n', error);
    if (error)
        return "error: " + error.message();
    std::istream input(&received);
    std::string answer;
    std::getline(input, answer);
    return answer;
}
