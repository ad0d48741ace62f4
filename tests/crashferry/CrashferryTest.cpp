// crashferry as a program, against a loopback HTTPS server whose authority it is told to trust
// or finds in the system's certificate directory.
#include "tests/support/HttpsStub.h"
#include "tests/support/Multipart.h"
#include "tests/crashferry/StandInSystemStore.h"
#include "tests/support/TestCa.h"
#include "tests/support/TestPaths.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString kUuid = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");

struct RunResult
{
    int exitCode = -1;
    QByteArray standardError;
};

struct Launch
{
    // CRASHFERRY_CA_FILE names the "trusted" test authority.
    bool extraAuthority = true;
    // Runs the program over this instead of the system's certificate directory.
    const StandInSystemStore *systemStore = nullptr;
};

class CrashferryTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_certificates = std::make_unique<QTemporaryDir>();
        s_trusted = std::make_unique<TestCa>(s_certificates->path(), QStringLiteral("trusted"));
        s_stranger = std::make_unique<TestCa>(s_certificates->path(), QStringLiteral("stranger"));
    }

    static void TearDownTestSuite()
    {
        s_trusted.reset();
        s_stranger.reset();
        s_certificates.reset();
    }

    void SetUp() override
    {
        ASSERT_TRUE(s_trusted->isValid());
        ASSERT_TRUE(s_stranger->isValid());
        ASSERT_TRUE(m_work.isValid());
    }

    std::unique_ptr<HttpsStub> startServer(const TestCa &authority, HttpsStub::Reply reply = {})
    {
        auto server = std::make_unique<HttpsStub>(authority, m_work.filePath(QStringLiteral("requests.jsonl")), reply);
        EXPECT_TRUE(server->start());
        return server;
    }

    QString writeDump(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_work.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    RunResult run(const QStringList &arguments, const HttpsStub &server, const Launch &launch = {})
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("CRASHFERRY_HOST"), server.hostAndPort());
        environment.remove(QStringLiteral("CRASHFERRY_CA_FILE"));
        if (launch.extraAuthority)
            environment.insert(QStringLiteral("CRASHFERRY_CA_FILE"), s_trusted->caCertificatePath());
        process.setProcessEnvironment(environment);
        const QString crashferry = QString::fromStdString(test_paths::built("crashferry/crashferry"));
        const StandInSystemStore::Command command = launch.systemStore
            ? launch.systemStore->wrap(crashferry, arguments)
            : StandInSystemStore::Command{crashferry, arguments};
        process.start(command.program, command.arguments);
        EXPECT_TRUE(process.waitForFinished(60000));
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardError()};
    }

    static QByteArray randomBytes(int size)
    {
        QByteArray bytes(size, Qt::Uninitialized);
        QRandomGenerator generator(42);
        generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
        return bytes;
    }

    QTemporaryDir m_work;
    static std::unique_ptr<QTemporaryDir> s_certificates;
    static std::unique_ptr<TestCa> s_trusted;
    static std::unique_ptr<TestCa> s_stranger;
};

std::unique_ptr<QTemporaryDir> CrashferryTest::s_certificates;
std::unique_ptr<TestCa> CrashferryTest::s_trusted;
std::unique_ptr<TestCa> CrashferryTest::s_stranger;

TEST_F(CrashferryTest, UploadsDumpThenVersionFieldsInOrder)
{
    auto server = startServer(*s_trusted);
    const QByteArray dump = randomBytes(3 * 1024 * 1024);
    const RunResult result = run({writeDump(kUuid + QStringLiteral(".dmp"), dump)}, *server);
    EXPECT_EQ(result.exitCode, 0) << result.standardError.toStdString();

    const QList<RecordedRequest> requests = server->requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].method, QStringLiteral("POST"));
    EXPECT_EQ(requests[0].path, QStringLiteral("/submit_report/"));

    const QList<MultipartPart> parts = parseMultipart(requests[0].header("Content-Type"), requests[0].body);
    ASSERT_EQ(parts.size(), 5);
    EXPECT_EQ(parts[0].header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(parts[0].header("Content-Disposition"),
              "form-data; name=\"upload_file_minidump\"; filename=\"" + kUuid.toLatin1() + ".dmp\"");
    EXPECT_TRUE(parts[0].body == dump) << "dump of " << parts[0].body.size() << " bytes arrived changed";

    const QList<QPair<QByteArray, QByteArray>> fields = {
        {"Version", "2.2"}, {"FullVersion", "2.2.1361"}, {"BuildId", "1361"}, {"ProductName", "Zindle"}};
    for (int i = 0; i < fields.size(); ++i) {
        SCOPED_TRACE(fields[i].first.toStdString());
        EXPECT_EQ(parts[i + 1].header("Content-Disposition"), "form-data; name=\"" + fields[i].first + "\"");
        EXPECT_EQ(parts[i + 1].header("Content-Type"), "text/plain; charset=utf-8");
        EXPECT_EQ(parts[i + 1].body, fields[i].second);
    }
}

TEST_F(CrashferryTest, NameEndsAtFirstDot)
{
    auto server = startServer(*s_trusted);
    const RunResult result = run({writeDump(kUuid + QStringLiteral(".tar.dmp"), "dump")}, *server);
    EXPECT_EQ(result.exitCode, 0) << result.standardError.toStdString();

    const QList<RecordedRequest> requests = server->requests();
    ASSERT_EQ(requests.size(), 1);
    const QList<MultipartPart> parts = parseMultipart(requests[0].header("Content-Type"), requests[0].body);
    ASSERT_FALSE(parts.isEmpty());
    EXPECT_TRUE(parts[0].header("Content-Disposition").endsWith("filename=\"" + kUuid.toLatin1() + ".dmp\""));
}

TEST_F(CrashferryTest, ServerErrorStillEndsWithSuccess)
{
    auto server = startServer(*s_trusted, {500, "broken"});
    const RunResult result = run({writeDump(kUuid + QStringLiteral(".dmp"), "dump")}, *server);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(server->requests().size(), 1);
    EXPECT_TRUE(result.standardError.contains("broken"));
}

TEST_F(CrashferryTest, ServerOfAnotherAuthorityGetsNothing)
{
    auto server = startServer(*s_stranger);
    const RunResult result = run({writeDump(kUuid + QStringLiteral(".dmp"), "dump")}, *server);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(server->requests().isEmpty());
}

TEST_F(CrashferryTest, BinaryCarriesBuiltInAuthority)
{
    auto server = startServer(*s_trusted);
    const RunResult result = run({writeDump(kUuid + QStringLiteral(".dmp"), "dump")}, *server, {false});
    EXPECT_EQ(result.exitCode, 0);
    // The test authority is trusted only through the extra file.
    EXPECT_TRUE(server->requests().isEmpty());

    QByteArray builtInLine;
    for (const QByteArray &line : result.standardError.split('\n'))
        if (line.startsWith("CA file \":/certs/brevantca.crt\""))
            builtInLine = line;
    EXPECT_TRUE(builtInLine.contains("subject (\"Brevant\")") && builtInLine.endsWith("null false"))
        << result.standardError.toStdString();
}

TEST_F(CrashferryTest, ServerOfSystemAuthorityIsTrustedWithoutExtraFile)
{
    const TestCa system(m_work.path(), QStringLiteral("system"));
    ASSERT_TRUE(system.isValid());
    const StandInSystemStore store(m_work.filePath(QStringLiteral("system-store")), {system.caCertificatePath()});
    if (!store.unavailableReason().isEmpty())
        GTEST_SKIP() << store.unavailableReason().toStdString();

    auto server = startServer(system);
    const RunResult result
        = run({writeDump(kUuid + QStringLiteral(".dmp"), "dump")}, *server, {false, &store});
    EXPECT_EQ(result.exitCode, 0) << result.standardError.toStdString();
    EXPECT_EQ(server->requests().size(), 1) << result.standardError.toStdString();
}

struct RefusedCase
{
    const char *label;
    QString dumpName; // empty: no file is written
    bool passPath;
    const char *message;
};

TEST_F(CrashferryTest, RefusesBadArgumentsWithoutSending)
{
    const RefusedCase cases[] = {
        {"35 characters", kUuid.left(35) + QStringLiteral(".dmp"), true, "File name must be 36-character UUID"},
        {"37 characters", kUuid + QStringLiteral("a.dmp"), true, "File name must be 36-character UUID"},
        {"dot before the name", QStringLiteral("x.") + kUuid + QStringLiteral(".dmp"), true,
         "File name must be 36-character UUID"},
        {"missing file", QString(), true, "Path to dump file required"},
        {"no argument", QString(), false, "Path to dump file required"},
    };
    auto server = startServer(*s_trusted);
    for (const RefusedCase &refused : cases) {
        SCOPED_TRACE(refused.label);
        QStringList arguments;
        if (refused.passPath)
            arguments << (refused.dumpName.isEmpty() ? m_work.filePath(kUuid + QStringLiteral(".dmp"))
                                                     : writeDump(refused.dumpName, "dump"));
        const RunResult result = run(arguments, *server);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_TRUE(result.standardError.contains(refused.message)) << result.standardError.toStdString();
    }
    EXPECT_TRUE(server->requests().isEmpty());
}

TEST_F(CrashferryTest, RefusesDirectoryWithDumpName)
{
    auto server = startServer(*s_trusted);
    const QString directory = m_work.filePath(kUuid + QStringLiteral(".dmp"));
    ASSERT_TRUE(QDir().mkpath(directory));
    const RunResult result = run({directory}, *server);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.standardError.contains("Path to dump file required"));
    EXPECT_TRUE(server->requests().isEmpty());
}

} // namespace
