#include "tests/service/ChatServiceTest.h"

namespace {
ChatService *suiteService = nullptr;
}

void ChatServiceTest::SetUpTestSuite()
{
    suiteService = new ChatService;
    suiteService->start();
}

void ChatServiceTest::TearDownTestSuite()
{
    delete suiteService;
    suiteService = nullptr;
}

void ChatServiceTest::SetUp()
{
    ASSERT_TRUE(suiteService && suiteService->isRunning())
        << "chat service did not start: " << (suiteService ? suiteService->errorText().toStdString() : "");
}

ChatService &ChatServiceTest::service()
{
    return *suiteService;
}
