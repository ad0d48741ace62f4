// The root of the service's namespaces is the deployment's: the client and the local chat
// service both take it from ZINDLE_NAMESPACE_ROOT.
#include "tests/service/ChatService.h"
#include "tests/zindle/support/SessionFixture.h"

#include <gtest/gtest.h>

namespace {

const char rootVariable[] = "ZINDLE_NAMESPACE_ROOT";

class NamespaceRootTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        m_service.stop();
        if (m_previousRoot.isNull())
            qunsetenv(rootVariable);
        else
            qputenv(rootVariable, m_previousRoot);
    }

    const QByteArray m_previousRoot = qgetenv(rootVariable);
    ChatService m_service;
};

TEST_F(NamespaceRootTest, ClientAndServiceAgreeOnAnotherRootAndTheSessionLoads)
{
    qputenv(rootVariable, "http://chat.example.org/ns");
    ASSERT_TRUE(m_service.start()) << m_service.errorText().toStdString();
    SessionEnvironment environment;
    environment.setServicePort(m_service.port());
    environment.trustOnly(m_service.caCertificates());

    auto session = SessionEnvironment::makeSession();
    // Loading needs the start-up data, the service's hosts and the room list on those hosts.
    ASSERT_TRUE(signInAndLoad(*session, aliceEmail, alicePassword));
    EXPECT_EQ(session->fullName(), QStringLiteral("Alice Archer"));
    EXPECT_EQ(session->mucHost(), QStringLiteral("conference.localhost"));
}

TEST_F(NamespaceRootTest, TheServiceRefusesARootThatIsNoPlainUri)
{
    // The root is written into the server's configuration.
    for (const char *root : {"http://x.example/\"; os.exit(1) --", "http://x.example/#x", "urn:x"}) {
        SCOPED_TRACE(root);
        qputenv(rootVariable, root);
        EXPECT_FALSE(m_service.start());
        EXPECT_TRUE(m_service.errorText().contains(QStringLiteral("namespace root"))) << m_service.errorText().toStdString();
    }
}

} // namespace
