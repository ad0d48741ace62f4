// Files and pasted images sent from the conversation widget of Alice's one-to-one conversation
// with Bob: they go through the service's HTTP API (an HTTPS stub) with the progress bar moving
// and reach Bob as a file message; a failed or refused upload is shown and keeps the text.
#include "tests/support/HttpsStub.h"
#include "tests/support/Multipart.h"
#include "tests/zindle/qtwidget/tabcontent/MessageBoxAnswer.h"
#include "tests/zindle/qtwidget/tabcontent/OneToOnePage.h"
#include "tests/zindle/session/ServiceWithApi.h"
#include "zindle/common/Utils.h"
#include "zindle/qtwidget/tabcontent/ChatInput/ChatTextInput.h"
#include "zindle/qtwidget/tabcontent/ChatInput/FileNameEditor.h"
#include "zindle/qtwidget/tabcontent/UploadProgressBar.h"

#include <QApplication>
#include <QClipboard>
#include <QPointer>
#include <QProgressBar>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QXmppMessage.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Used both to set the stub's route and to pick uploads out of its recorded requests, so the two
// must agree.
const QString uploadPath = QStringLiteral("/api/upload_file");

// The id of the uploaded file a message announces; empty when it announces none.
QString announcedFileId(const QXmppMessage &message)
{
    // Looks only at direct children of each extension, and the first file element found decides.
    // One without an id gives an empty string, the same answer as no file at all.
    for (const QXmppElement &extension : message.extensions()) {
        const QXmppElement file = extension.firstChildElement(QStringLiteral("file"));
        if (!file.isNull())
            return file.attribute(QStringLiteral("id"));
    }
    return QString();
}

// The service and its HTTPS stub are shared through ServiceWithApi::instance(), while the
// conversation, Bob's messages and the temporary folder are new for each test. Requests of earlier
// tests may still be recorded, so tests compare upload counts with one taken before sending.
class UploadTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { Utils::initialize(); }

    void SetUp() override
    {
        ServiceWithApi &fixture = ServiceWithApi::instance();
        ASSERT_TRUE(fixture.service().isRunning()) << fixture.errorText().toStdString();
        m_chat = std::make_unique<OneToOnePage>(fixture.service());
        // The trusted authorities are set before the page is opened.
        m_chat->environment.trustOnly(fixture.authorities());
        ASSERT_TRUE(m_chat->open());
        // Connected after open(), so messages that Bob gets while the page opens are not
        // collected.
        QObject::connect(m_chat->bob->client.get(), &QXmppClient::messageReceived,
                         [this](const QXmppMessage &message) { m_bobReceived << message; });
    }

    static HttpsStub &stub() { return ServiceWithApi::instance().stub(); }
    ZinWebView &view() { return m_chat->page->view(); }

    // A file of that size in the test's directory, with bytes of every value.
    QString writeFile(const QString &name, int size)
    {
        QByteArray content(size, Qt::Uninitialized);
        // As 31 is odd, i * 31 runs through all 256 byte values in each block of 256, and i / 256
        // shifts the next block by one: byte 0 is 0, byte 256 is 1. Files shorter than 256 bytes
        // hold only some of the values.
        for (int i = 0; i < size; ++i)
            content[i] = char(i * 31 + i / 256);
        QFile file(m_dir.filePath(name));
        // A short write counts as failure too. Callers assert that the path is not empty before
        // they use it.
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != size)
            return QString();
        // The file is flushed and closed as it goes out of scope, so the caller gets the path of a
        // complete file.
        return file.fileName();
    }

    // Picks out the requests to the upload path, in recorded order, so last() is the newest
    // upload.
    QList<RecordedRequest> uploads() const
    {
        QList<RecordedRequest> found;
        for (const RecordedRequest &request : stub().requests())
            if (request.path == uploadPath)
                found << request;
        return found;
    }

    bool bobGotAFile() const
    {
        return std::any_of(m_bobReceived.cbegin(), m_bobReceived.cend(),
                           [](const QXmppMessage &message) { return !announcedFileId(message).isEmpty(); });
    }

    QTemporaryDir m_dir;
    std::unique_ptr<OneToOnePage> m_chat;
    QList<QXmppMessage> m_bobReceived;
};

TEST_F(UploadTest, AnAttachedFileIsUploadedWithItsTextAndReachesThePeer)
{
    ASSERT_TRUE(stub().setRoute(uploadPath, {200, "<response><file_id>f-77</file_id></response>", "text/xml"}));
    // Large enough for the upload to report progress more than once; the checks below need one
    // value short of the end and a greater one after it.
    const int size = 4 * 1024 * 1024;
    const QString path = writeFile(QStringLiteral("report.bin"), size);
    ASSERT_FALSE(path.isEmpty());
    const int earlierUploads = uploads().size();

    view().attachFile(path);
    ASSERT_TRUE(view().fileNameEditor()->isVisible());
    QTest::keyClicks(view().input(), QStringLiteral("the report"));
    QTest::keyClick(view().input(), Qt::Key_Return);

    // Looked up right after Return with no wait, so the bar must be created while the key press is
    // handled. The QPointer later shows its deletion.
    QPointer<UploadProgressBar> bar = view().findChild<UploadProgressBar *>();
    ASSERT_TRUE(bar);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->maximum(), size);
    // Collects the values the inner progress bar takes; it must be connected before the wait below
    // lets the upload run.
    QList<int> shown;
    QObject::connect(bar->findChild<QProgressBar *>(), &QProgressBar::valueChanged,
                     [&shown](int value) { shown << value; });
    EXPECT_TRUE(view().input()->toPlainText().isEmpty());
    EXPECT_FALSE(view().fileNameEditor()->isVisible());
    EXPECT_TRUE(view().pendingFilePath().isEmpty());

    ASSERT_TRUE(waitUntil([&] { return bobGotAFile(); }));
    // Cannot come back empty-handed, since the wait above ended on the same condition.
    const auto notice = std::find_if(m_bobReceived.cbegin(), m_bobReceived.cend(),
                                     [](const QXmppMessage &message) { return !announcedFileId(message).isEmpty(); });
    EXPECT_EQ(announcedFileId(*notice), QStringLiteral("f-77"));
    // Cuts the resource off the sender's address, leaving what stands before the slash.
    EXPECT_EQ(notice->from().section(QLatin1Char('/'), 0, 0), aliceJid);
    // The bar went up while the file was on its way and left with the reply.
    EXPECT_TRUE(waitUntil([&] { return bar.isNull(); }));
    ASSERT_FALSE(shown.isEmpty());
    // A first value between 0 and the file size shows that the bar was moving during the upload
    // and did not just jump to the end.
    EXPECT_GT(shown.first(), 0);
    EXPECT_LT(shown.first(), size);
    EXPECT_TRUE(std::is_sorted(shown.cbegin(), shown.cend()));
    EXPECT_GT(shown.last(), shown.first()) << shown.size() << " values shown";

    const QList<RecordedRequest> requests = uploads();
    // Exactly one new request, so last() below is this upload and not one from an earlier test.
    ASSERT_EQ(requests.size(), earlierUploads + 1);
    const QList<MultipartPart> parts = parseMultipart(requests.last().header("Content-Type"), requests.last().body);
    ASSERT_GE(parts.size(), 2);
    // The description is found by its field name because its position among the parts is left
    // open; the file has to be the last part.
    const auto description = std::find_if(parts.cbegin(), parts.cend(), [](const MultipartPart &part) {
        return part.header("Content-Disposition").contains("name=\"desc\"");
    });
    ASSERT_NE(description, parts.cend());
    EXPECT_EQ(description->body, QByteArray("the report"));
    EXPECT_EQ(parts.last().header("Content-Disposition"), QByteArray("file; name=\"Filedata\"; filename=\"report.bin\""));
    // Only the length is compared here, not the bytes.
    EXPECT_EQ(parts.last().body.size(), size);
}

TEST_F(UploadTest, AFailedUploadIsShownAndGivesItsTextBackToAnEmptyInput)
{
    const QString path = writeFile(QStringLiteral("notes.txt"), 100);
    ASSERT_FALSE(path.isEmpty());
    // Two ways to fail: a 500 whose body still carries an id, and a 200 whose id is empty. Neither
    // a good body nor a good status is enough alone.
    for (const HttpsStub::Reply &reply : {HttpsStub::Reply{500, "<response><file_id>f-1</file_id></response>", "text/xml"},
                                          HttpsStub::Reply{200, "<response><file_id/></response>", "text/xml"}}) {
        SCOPED_TRACE(reply.status);
        ASSERT_TRUE(stub().setRoute(uploadPath, reply));
        view().attachFile(path);
        QTest::keyClicks(view().input(), QStringLiteral("did it arrive?"));
        // Made before the send, so that it is in place when the message box opens.
        MessageBoxAnswer box;
        QTest::keyClick(view().input(), Qt::Key_Return);
        // Sending empties the input; the failure has to put the text back, which is checked after
        // the box.
        EXPECT_TRUE(view().input()->toPlainText().isEmpty());
        ASSERT_TRUE(waitUntil([&] { return !box.title.isEmpty(); }));
        EXPECT_EQ(box.title, QStringLiteral("Upload failed"));
        EXPECT_TRUE(box.text.startsWith(QStringLiteral("The file could not be uploaded: "))) << box.text.toStdString();
        // Some reason must follow the fixed opening words.
        EXPECT_GT(box.text.size(), QStringLiteral("The file could not be uploaded: ").size());
        EXPECT_EQ(view().input()->toPlainText(), QStringLiteral("did it arrive?"));
        // Both rounds share one view. Without this the second round's typing would be added to the
        // restored text.
        view().input()->clear();
    }
    // Checked after both rounds, so neither reply may have led to a file message.
    EXPECT_FALSE(bobGotAFile());
}

TEST_F(UploadTest, AFailedUploadLeavesTextTypedMeanwhileAlone)
{
    ASSERT_TRUE(stub().setRoute(uploadPath, {500, "busy", "text/plain"}));
    const QString path = writeFile(QStringLiteral("notes.txt"), 100);
    ASSERT_FALSE(path.isEmpty());
    view().attachFile(path);
    QTest::keyClicks(view().input(), QStringLiteral("first"));
    MessageBoxAnswer box;
    QTest::keyClick(view().input(), Qt::Key_Return);
    // Return has already emptied the input, so this stands alone and is not joined to "first".
    QTest::keyClicks(view().input(), QStringLiteral("typed meanwhile"));
    ASSERT_TRUE(waitUntil([&] { return !box.title.isEmpty(); }));
    // Putting "first" back here would overwrite or mix with what the user is writing, so the text
    // is given back only to an empty input.
    EXPECT_EQ(view().input()->toPlainText(), QStringLiteral("typed meanwhile"));
}

TEST_F(UploadTest, AnOverSizePastedImageIsDroppedWithABoxAndTheTextKept)
{
    // Noise does not compress: this image's PNG is above 50 MiB.
    QImage noise(3700, 3700, QImage::Format_ARGB32);
    // The fixed seed gives the same picture in each run. 3700 x 3700 pixels of 4 bytes are
    // 54,760,000 bytes, above the 52,428,800 of 50 MiB.
    QRandomGenerator generator(20);
    for (int y = 0; y < noise.height(); ++y)
        generator.fillRange(reinterpret_cast<quint32 *>(noise.scanLine(y)), noise.width());
    QApplication::clipboard()->setImage(noise);
    view().input()->paste();
    // Pasting only holds the image as pending; Return is what tries to send it.
    ASSERT_FALSE(view().pendingImage().isNull());
    const int earlierUploads = uploads().size();

    QTest::keyClicks(view().input(), QStringLiteral("see the picture"));
    MessageBoxAnswer box;
    QTest::keyClick(view().input(), Qt::Key_Return);
    // Checked without a wait, unlike in the failed uploads: the size is refused while the key
    // press is still being handled, before anything is sent.
    EXPECT_EQ(box.title, QStringLiteral("Image upload is too large"));
    EXPECT_EQ(box.text, QStringLiteral("File attachments must be less than 50 mb."));
    EXPECT_EQ(view().input()->toPlainText(), QStringLiteral("see the picture"));
    EXPECT_TRUE(view().pendingImage().isNull());
    EXPECT_FALSE(view().fileNameEditor()->isVisible());
    EXPECT_FALSE(view().findChild<UploadProgressBar *>());
    // Gives a wrongly started upload time to reach the stub before the count is compared.
    QTest::qWait(200);
    EXPECT_EQ(uploads().size(), earlierUploads);
}

} // namespace
