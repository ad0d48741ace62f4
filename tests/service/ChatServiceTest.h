#pragma once

#include "tests/service/ChatService.h"

#include <gtest/gtest.h>

// Base of test fixtures that talk to the chat service: one private service per test suite,
// started before its first test and stopped after its last. A suite that needs other options
// defines its own SetUpTestSuite calling startSuiteService.
class ChatServiceTest : public ::testing::Test
{
public:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    static void startSuiteService(const ChatService::Options &options);

protected:
    void SetUp() override;
    static ChatService &service();
};
