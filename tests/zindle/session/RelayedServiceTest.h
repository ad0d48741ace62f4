#pragma once

#include "tests/zindle/session/RelayedChatService.h"
#include "tests/zindle/support/SessionFixture.h"

#include <gtest/gtest.h>

// Base of tests whose sessions reach a private chat service through a relay, so the service
// can restart behind the address they keep.
class RelayedServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_chat.start()) << m_chat.service.errorText().toStdString();
        m_environment.setServicePort(m_chat.port());
        m_environment.trustOnly(m_chat.service.caCertificates());
    }
    void TearDown() override { m_chat.service.stop(); }

    RelayedChatService m_chat;
    SessionEnvironment m_environment;
};
