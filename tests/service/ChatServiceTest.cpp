/*
 * Holds one chat service per test suite behind a file-level pointer, made before the suite's first
 * test, shared by its tests through service() and deleted after the last.
 */
#include "tests/service/ChatServiceTest.h"

namespace {
ChatService *suiteService = nullptr;
}

void ChatServiceTest::SetUpTestSuite()
{
    startSuiteService(ChatService::Options());
}

void ChatServiceTest::startSuiteService(const ChatService::Options &options)
{
    suiteService = new ChatService;
    suiteService->start(options);
}

void ChatServiceTest::TearDownTestSuite()
{
    delete suiteService;
    suiteService = nullptr;
}

void ChatServiceTest::SetUp()
{
    // startSuiteService drops the result of start, so a failed start shows up here, in each test.
    ASSERT_TRUE(suiteService && suiteService->isRunning())
        << "chat service did not start: " << (suiteService ? suiteService->errorText().toStdString() : "");
}

ChatService &ChatServiceTest::service()
{
    return *suiteService;
}
