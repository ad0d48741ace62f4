/*
 * Checks that the stub's request list leaves out a record whose line has no end yet, by writing
 * the record file by hand.
 */
#include "tests/support/HttpsStub.h"
#include "tests/support/TestCa.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// What the stub has recorded is read while it may still be appending the next record.
TEST(HttpsStubTest, ARecordStillBeingWrittenIsNotYetARequest)
{
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const TestCa authority(work.path(), QStringLiteral("stub"));
    const QString record = work.filePath(QStringLiteral("requests.jsonl"));
    // Never started: requests only reads the record file, so no server is needed.
    const HttpsStub stub(authority, record);
    QFile file(record);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // One whole record, then a second cut off inside a key with no line break.
    file.write(R"({"method": "POST", "path": "/a", "headers": [], "body": "b2s="})" "\n"
               R"({"method": "POST", "path": "/b", "headers": [], "bo)");
    file.close();

    const QList<RecordedRequest> requests = stub.requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].path, QStringLiteral("/a"));
    EXPECT_EQ(requests[0].body, QByteArray("ok"));
}

}  // namespace
