// The network test as the test connection runs it: signed in to the local media service
// without a scope, on a real media transport (ICE, DTLS-SRTP) over loopback, answered with the
// service's receiver reports.
#include "tlv_sdk/src/client/core/comm/transport/RMediaTransport.h"
#include "tlv_sdk/src/client/core/media/control/TestChannelImpl.h"
#include "tlv_sdk/src/common/netio/TlsIdentity.h"

#include "tests/tlv_sdk/comm/LoopbackLink.h"
#include "tests/tlv_sdk/comm/SignedInLink.h"
#include "tests/tlv_sdk/comm/TransportRecorder.h"
#include "tests/tlv_sdk/support/LogCapture.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <future>

namespace tlv::media {
namespace {

using namespace std::chrono_literals;

struct Result {
    int score = -1;
    int errorCode = -1;
    std::string message;
};

class TestChannelServiceTest : public comm::LoopbackLinkTest {
protected:
    ~TestChannelServiceTest() override {
        if (transport)
            transport->stop();
    }

    std::shared_ptr<const netio::TlsIdentity> identity = std::make_shared<netio::TlsIdentity>();
    comm::SignedInLink session;
    std::shared_ptr<test::TransportRecorder> recorder = std::make_shared<test::TransportRecorder>();
    std::shared_ptr<comm::RMediaTransport> transport;
};

TEST_F(TestChannelServiceTest, TheTestAt256KbpsSends461PacketsAndScoresALoopbackPathAsGood) {
    session.signIn(service, comm::readFile(authority.caCertificatePath()), "", 51, identity->fingerprint, identity);
    transport = std::make_shared<comm::RMediaTransport>(MEDIA_TYPE_VIDEO, nullptr);
    transport->connect(session.servers[1], {}, recorder->typeListener());
    ASSERT_TRUE(recorder->waitForType(MEDIA_TRANSPORT_TYPE_UDP_RELAY)) << service.output().toStdString();

    test::LogCapture log;
    auto channel = TestChannelImpl::create(session.response.videossrc(), transport);
    std::promise<Result> completed;
    const auto started = std::chrono::steady_clock::now();
    channel->startTest(256, [&](int score, int errorCode, const std::string& message) {
        completed.set_value({score, errorCode, message});
    });
    auto result = completed.get_future();
    ASSERT_EQ(result.wait_for(60s), std::future_status::ready);
    const Result outcome = result.get();
    EXPECT_GE(std::chrono::steady_clock::now() - started, 461 * 32ms) << "32 ms apart";
    EXPECT_EQ(outcome.score, 0) << log.text() << service.output().toStdString();
    EXPECT_EQ(outcome.errorCode, 0);
    EXPECT_EQ(outcome.message, "no error");

    // Seven reports are due, one every two seconds; a late last one still leaves a good path.
    const QRegularExpression resultLine(
        "network test result: score 0; type MEDIA_TRANSPORT_TYPE_UDP_RELAY; reports [67]/7; packets 461; lost 0; ");
    EXPECT_TRUE(resultLine.match(QString::fromStdString(log.text())).hasMatch()) << log.text();
    // What the service heard: no packet lost on the way.
    service.command(QStringLiteral(R"({"op": "set"})"));
    const QString heard = service.output();
    EXPECT_GE(heard.count(QStringLiteral("receiver report user=51 link=1 ")), 6) << heard.toStdString();
    EXPECT_EQ(heard.count(QRegularExpression(" lost=[1-9]")), 0) << heard.toStdString();
}

}  // namespace
}  // namespace tlv::media
