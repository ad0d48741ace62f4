/*
 * Checks that the service addresses fall back to a built-in value while their environment variable
 * is unset, and otherwise take its text unchanged.
 */
#include "zindle/common/HostedService.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

TEST(HostedService, DefaultsLieUnderTheReservedDomainAndTheEnvironmentOverridesThem)
{
    const struct {
        const char *variable;
        std::function<QString()> value;
    } cases[] = {
        {"ZINDLE_NAMESPACE_ROOT", HostedService::namespaceRoot},
        {"ZINDLE_XMPP_HOST", HostedService::xmppHost},
        {"ZINDLE_CHAT_DOMAIN", HostedService::chatDomain},
        {"ZINDLE_WWW_HOST", HostedService::wwwHost},
        {"ZINDLE_API_HOST", HostedService::apiHost},
        {"ZINDLE_STAGING_WWW_HOST", HostedService::stagingWwwHost},
        {"ZINDLE_COOKIE_DOMAIN", HostedService::cookieDomain},
        {"ZINDLE_UPDATE_HOST", HostedService::updateHost},
    };
    for (const auto &c : cases) {
        qunsetenv(c.variable);
        EXPECT_TRUE(c.value().endsWith(QLatin1String(".example"))) << c.variable;
        // The same function is asked before and after this, so a value remembered from the first
        // call would fail.
        qputenv(c.variable, "127.0.0.1:5222");
        EXPECT_EQ(c.value(), QStringLiteral("127.0.0.1:5222")) << c.variable;
        // The environment outlasts the loop, and the exact defaults are checked below.
        qunsetenv(c.variable);
    }
    // Compared in full, since the check of the ending above would miss a lost leading dot or
    // scheme.
    EXPECT_EQ(HostedService::cookieDomain(), QStringLiteral(".zindle.example"));
    EXPECT_EQ(HostedService::namespaceRoot(), QStringLiteral("http://zindle.example"));

    qputenv("CRASHFERRY_HOST", "localhost:4443");
    EXPECT_EQ(HostedService::crashHost(), QStringLiteral("localhost:4443"));
    qunsetenv("CRASHFERRY_HOST");
    EXPECT_FALSE(HostedService::crashHost().isEmpty());
}

} // namespace
