// Emoticon images of the service fetched from an HTTPS stub standing for its emoticon host.
#include "tests/support/HttpsStub.h"
#include "tests/support/TestCa.h"
#include "tests/zindle/support/XmppTestClient.h"
#include "zindle/common/Emoticon.h"
#include "zindle/common/NoFileNetworkAccessManager.h"
#include "zindle/common/Utils.h"
#include "zindle/qtwidget/tabcontent/RemoteImageCache.h"

#include <QBuffer>
#include <QImage>
#include <QNetworkReply>
#include <QPixmapCache>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Encodes a 4x4 image of one colour in memory. PNG is lossless, so a test can compare a decoded
// pixel with exactly this colour.
QByteArray png(Qt::GlobalColor colour)
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(colour);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return buffer.data();
}

// Three 2x2 frames: red, white, blue.
QByteArray animatedGif()
{
    return QByteArray::fromHex(
        "47494638396102000200f00000ff000000000021f904000000000021ff0b4e45"
        "545343415045322e3003010000002c000000000200020000020284510021f904"
        "00000000002c000000000200020080ffffff000000020284510021f904000000"
        "00002c0000000002000200800000ff00000002028451003b");
}

class RemoteImageCacheTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { Utils::initialize(); }

    void SetUp() override
    {
        m_ca = std::make_unique<TestCa>(m_dir.path(), QStringLiteral("emoticons"));
        ASSERT_TRUE(m_ca->isValid());
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(QSslCertificate::fromPath(m_ca->caCertificatePath()));
        QSslConfiguration::setDefaultConfiguration(tls);
        // The last argument is the answer for a path without a route. That is how gone.png fails
        // with 404 while the two routed images succeed.
        m_stub = std::make_unique<HttpsStub>(*m_ca, m_dir.path() + QStringLiteral("/requests.jsonl"),
                                             HttpsStub::Reply{404, "not here", "text/plain"});
        ASSERT_TRUE(m_stub->start());
        ASSERT_TRUE(m_stub->setRoute(QStringLiteral("/emo/wave.png"), {200, png(Qt::red), "image/png"}));
        ASSERT_TRUE(m_stub->setRoute(QStringLiteral("/emo/dance.GIF"), {200, animatedGif(), "image/gif"}));
        EmoticonTable::setPath(QStringLiteral("https://localhost:%1/emo").arg(m_stub->port()));
        // The pixmap cache is shared by the whole process; an image kept by an earlier test could
        // otherwise take the place of a download.
        QPixmapCache::clear();
    }

    // googletest runs this after a fatal failure too, so the test authority does not stay the
    // default for later tests.
    void TearDown() override { QSslConfiguration::setDefaultConfiguration(m_defaultTls); }

    int requestsFor(const QString &path) const
    {
        int count = 0;
        for (const RecordedRequest &request : m_stub->requests())
            count += request.path == path;
        return count;
    }

    // Replies are children of the shared access manager until they are deleted, so this covers
    // finished ones still awaiting deletion as well as running ones.
    bool repliesLeft() const
    {
        return !NoFileNetworkAccessManager::instance()->findChildren<QNetworkReply *>().isEmpty();
    }

    // Members are destroyed in reverse order: the stub goes before the authority it was built
    // from, and the directory holding their files goes last.
    QTemporaryDir m_dir;
    // Initialised when the fixture is constructed, before SetUp changes the default, so it holds
    // the original configuration.
    const QSslConfiguration m_defaultTls = QSslConfiguration::defaultConfiguration();
    std::unique_ptr<TestCa> m_ca;
    std::unique_ptr<HttpsStub> m_stub;
    RemoteImageCache m_cache;
};

TEST_F(RemoteImageCacheTest, FetchesOnceThenAnswersFromTheCache)
{
    QSignalSpy retrieved(&m_cache, &RemoteImageCache::emoticonRetrieved);
    // Two asks before the first answer: two downloads, both announced.
    EXPECT_TRUE(m_cache.retrieveEmoticon(QStringLiteral("wave.png")).isNull());
    EXPECT_TRUE(m_cache.retrieveEmoticon(QStringLiteral("wave.png")).isNull());
    ASSERT_TRUE(waitUntil([&] { return retrieved.count() == 2; }));
    EXPECT_EQ(retrieved[0][0].toString(), QStringLiteral("wave.png"));
    EXPECT_EQ(retrieved[0][1].value<QPixmap>().size(), QSize(4, 4));
    EXPECT_EQ(requestsFor(QStringLiteral("/emo/wave.png")), 2);

    // This third ask returns the image at once. The signal count and the request count both stay
    // at 2, so a cached answer is neither announced nor downloaded.
    const QPixmap cached = m_cache.retrieveEmoticon(QStringLiteral("wave.png"));
    EXPECT_EQ(cached.toImage().pixelColor(1, 1), QColor(Qt::red));
    EXPECT_EQ(retrieved.count(), 2);
    EXPECT_EQ(requestsFor(QStringLiteral("/emo/wave.png")), 2);

    // Placeholders never download.
    EXPECT_TRUE(m_cache.retrieveEmoticon(QStringLiteral("loading::wave.png")).isNull());
    EXPECT_TRUE(waitUntil([&] { return !repliesLeft(); }));
    // Counts requests for every path, so a placeholder fetched under an unexpected name would show
    // as a third one.
    EXPECT_EQ(m_stub->requests().size(), 2);
}

TEST_F(RemoteImageCacheTest, AnimatedGifIsKeptAsOneStillFrame)
{
    QSignalSpy retrieved(&m_cache, &RemoteImageCache::emoticonRetrieved);
    m_cache.retrieveEmoticon(QStringLiteral("dance.GIF"));
    ASSERT_TRUE(waitUntil([&] { return retrieved.count() == 1; }));
    const QPixmap frame = m_cache.retrieveEmoticon(QStringLiteral("dance.GIF"));
    EXPECT_EQ(frame.size(), QSize(2, 2));
    // The movie and its reply go away once the frame is kept.
    EXPECT_TRUE(waitUntil([&] { return !repliesLeft(); }));
    // Checked again after the reply is gone: the later frames of the animation have announced
    // nothing, and the second ask was answered without a new signal.
    EXPECT_EQ(retrieved.count(), 1);
}

TEST_F(RemoteImageCacheTest, FailedDownloadCachesNothingAndIsTriedAgain)
{
    QSignalSpy retrieved(&m_cache, &RemoteImageCache::emoticonRetrieved);
    m_cache.retrieveEmoticon(QStringLiteral("gone.png"));
    // The stub records a request before the client has dealt with the answer, so the count alone
    // would be too early. Once no reply is left the failure has been handled.
    ASSERT_TRUE(waitUntil([&] { return requestsFor(QStringLiteral("/emo/gone.png")) == 1 && !repliesLeft(); }));
    // The null result shows that the failure was not kept as an image, and this same call starts
    // the second download awaited on the next line.
    EXPECT_TRUE(m_cache.retrieveEmoticon(QStringLiteral("gone.png")).isNull());
    EXPECT_TRUE(waitUntil([&] { return requestsFor(QStringLiteral("/emo/gone.png")) == 2 && !repliesLeft(); }));
    EXPECT_EQ(retrieved.count(), 0);
}

} // namespace
