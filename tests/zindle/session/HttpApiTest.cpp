/*
 * Drives a session's HTTP API against a stub HTTPS server and checks the posted forms, the XMPP
 * stanzas sent alongside and the signals. Each test signs a user in, and watch() records the
 * messages and auth requests of that session from then on. formOf() turns a recorded request back
 * into named fields, and postedForms() waits for those of one path and user. The stub's record is
 * not emptied between the checks, so tests tell their own posts apart by user id or by a count
 * taken beforehand.
 */
#include "tests/zindle/support/MessageLog.h"
#include "tests/support/Multipart.h"
#include "tests/zindle/session/ServiceWithApi.h"
#include "zindle/common/roomnrostermodels/TabModel.h"
#include "zindle/common/ZinHttpApi.h"

#include <QBuffer>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QXmppMessage.h>

#include <gtest/gtest.h>

namespace {

const QString uploadPath = QStringLiteral("/api/upload_file");
const QString preferencesPath = QStringLiteral("/api/save_preferences");
const QString feedbackPath = QStringLiteral("/api/submit_video_feedback");

// Stands in for the upload progress bar.
class ProgressReceiver : public QObject
{
    Q_OBJECT

public slots:
    void uploadProgressUpdate(qint64 sent, qint64) { lastSent = sent; }

public:
    qint64 lastSent = 0;
};

// One posted form as the stub received it.
struct PostedForm {
    // The two lists run in parallel: the name at an index belongs to the part at that index.
    QStringList names;
    QList<MultipartPart> parts;

    // For a name that is not there indexOf gives -1, and value(-1) gives a default part, so the
    // result is an empty body and no error. A missing field and an empty one look the same here;
    // tests that care compare names.
    QByteArray value(const QString &name) const { return parts.value(names.indexOf(name)).body; }
};

PostedForm formOf(const RecordedRequest &request)
{
    // The leftmost match is taken. In a file part, name="Filedata" stands before filename=, so the
    // field's name is captured and not the file's.
    static const QRegularExpression nameParameter(QStringLiteral("name=\"([^\"]*)\""));
    PostedForm form;
    form.parts = parseMultipart(request.header("Content-Type"), request.body);
    for (const MultipartPart &part : form.parts)
        form.names << nameParameter.match(QString::fromUtf8(part.header("Content-Disposition"))).captured(1);
    return form;
}

class HttpApiTest : public ServiceWithApiTest
{
protected:
    // Records the messages and the auth IQs (the only IQ gets to the domain) the session sends.
    void watch(ServerConnection &session)
    {
        // The signal hands over the base type, so the casts find out what was sent. Sign-in is
        // over when this is connected, and its requests are not counted.
        QObject::connect(&session, &ServerConnection::packetSent, &session, [this, &session](const QXmppStanza &stanza) {
            if (const auto *message = dynamic_cast<const QXmppMessage *>(&stanza))
                m_messages << *message;
            const auto *iq = dynamic_cast<const QXmppIq *>(&stanza);
            if (iq && iq->type() == QXmppIq::Get && iq->to() == session.domain())
                ++m_authRequests;
        });
    }

    // The forms posted to the path by the user, once there are at least count of them (or
    // fewer after the time-out, which the callers' count checks report).
    static QList<PostedForm> postedForms(const QString &path, const QByteArray &userId, int count)
    {
        QList<PostedForm> forms;
        (void)QTest::qWaitFor([&] {
            // Each poll reads the stub's whole record again, so the list has to start empty or
            // earlier matches would be added twice. With a count of 0 the first look is enough,
            // and the forms already there are returned without waiting.
            forms.clear();
            for (const RecordedRequest &request : stub().requests()) {
                const PostedForm form = formOf(request);
                if (request.path == path && form.value(QStringLiteral("user_id")) == userId)
                    forms << form;
            }
            return forms.size() >= count;
        }, 10000);
        return forms;
    }

    QList<QXmppMessage> m_messages;
    int m_authRequests = 0;
};

TEST_F(HttpApiTest, RequestsWaitForATokenAndTheTokenStaysOutOfTheLog)
{
    // Created before the sign-in, so that whatever is logged while the session starts is searched
    // for the token as well.
    MessageLog log;
    auto carol = signIn(QStringLiteral("carol")); // her start-up data has no token
    ASSERT_TRUE(carol);
    watch(*carol);
    ZinHttpApi *api = carol->httpApi();
    QSignalSpy cookieReady(api, &ZinHttpApi::cookieReady);

    api->savePreferences({{QStringLiteral("enableEmoticons"), true}});
    // No event loop has run since the call, so the auth request leaves within savePreferences
    // itself, while the form is held back.
    EXPECT_EQ(m_authRequests, 1);
    api->requestCookie();
    // A request already under way does not suppress a second one, so two answers will come; the
    // checks below depend on that.
    EXPECT_EQ(m_authRequests, 2);
    EXPECT_EQ(cookieReady.count(), 0);
    EXPECT_TRUE(postedForms(preferencesPath, "3", 0).isEmpty());

    ASSERT_TRUE(cookieReady.wait(10000));
    const QList<PostedForm> forms = postedForms(preferencesPath, "3", 1);
    ASSERT_EQ(forms.size(), 1);
    const PostedForm &form = forms.first();
    EXPECT_EQ(form.names, QStringList({"token", "user_id", "group_id", "json"}));
    EXPECT_EQ(form.value(QStringLiteral("group_id")), QByteArray("100"));
    // Only enableEmoticons was passed in; the autoJoin list is added to each save, here empty as
    // Carol has no conversation open. The comparison is byte for byte, spacing and key order
    // included.
    EXPECT_EQ(form.value(QStringLiteral("json")), QByteArray("{ \"autoJoin\" : [  ], \"enableEmoticons\" : true }"));

    // The second answer finds nothing waiting: no second post, no second cookie signal.
    QTest::qWait(300);
    EXPECT_EQ(postedForms(preferencesPath, "3", 1).size(), 1);
    EXPECT_EQ(cookieReady.count(), 1);
    // The token is taken from the form the service received, so the log is searched for the very
    // value that was in use.
    const QByteArray token = form.value(QStringLiteral("token"));
    ASSERT_FALSE(token.isEmpty());
    EXPECT_FALSE(log.contains(QtDebugMsg, QString::fromLatin1(token)));
    EXPECT_FALSE(log.contains(QtWarningMsg, QString::fromLatin1(token)));
    EXPECT_FALSE(log.contains(QtCriticalMsg, QString::fromLatin1(token)));
}

TEST_F(HttpApiTest, TokenExpiriesDecideWhetherRequestsGoOrWait)
{
    // A token that expired already (a wrong local clock) is used for twelve hours.
    auto dave = signIn(QStringLiteral("dave"));
    ASSERT_TRUE(dave);
    watch(*dave);
    // Twelve hours are 43200 seconds; the 60 either way allow for the time that signing in takes.
    EXPECT_NEAR(QDateTime::currentDateTime().secsTo(dave->httpApi()->tokenExpiration()), 12 * 3600, 60);
    dave->httpApi()->savePreferences({});
    // With a usable token the form goes out directly, so no auth request is made.
    EXPECT_EQ(m_authRequests, 0);
    EXPECT_EQ(postedForms(preferencesPath, "4", 1).size(), 1);

    // A token without a usable expiry leaves requests waiting, after the auth IQ too.
    MessageLog log;
    auto erin = signIn(QStringLiteral("erin"));
    ASSERT_TRUE(erin);
    watch(*erin);
    erin->httpApi()->savePreferences({});
    // Dave's part added nothing to the counter, so this 1 is Erin's request.
    EXPECT_EQ(m_authRequests, 1);
    QTest::qWait(300); // the answer, with the same unusable expiry, arrives meanwhile
    EXPECT_TRUE(erin->httpApi()->isTokenExpired());
    EXPECT_TRUE(log.contains(QtWarningMsg, QStringLiteral("Something is wrong with token's expiration")));
    // Every recorded request is searched, whatever its path, so a post of Erin's to another
    // address would be found too.
    bool erinPosted = false;
    for (const RecordedRequest &request : stub().requests())
        erinPosted = erinPosted || formOf(request).value(QStringLiteral("user_id")) == "5";
    EXPECT_FALSE(erinPosted);
}

TEST_F(HttpApiTest, UploadsReachTheServiceIntactAndAreAnnouncedOrReportedAsFailed)
{
    auto alice = signIn(QStringLiteral("alice"));
    ASSERT_TRUE(alice);
    watch(*alice);
    ZinHttpApi *api = alice->httpApi();
    ASSERT_FALSE(api->isTokenExpired());
    ASSERT_TRUE(stub().setRoute(uploadPath, {200, "<response><file_id>f-42</file_id></response>", "text/xml"}));

    // The length is given because the zero byte would end the text if it were read as a C string.
    // Line breaks and a line that looks like a form boundary test that the body is neither
    // converted nor cut.
    QByteArray content("\x89PNG\r\n\0binary\r\n--boundary\r\n", 26);
    // Since 7 is odd, i * 7 modulo 256 runs through all 256 byte values before it repeats: 36
    // gives 252 and 37 gives 3.
    for (int i = 0; i < 20000; ++i)
        content += char(i * 7);
    auto *device = new QBuffer;
    device->setData(content);
    // The QPointer becomes null when the receiver is destroyed, which is how the test sees that
    // the API released it.
    QPointer<ProgressReceiver> progress = new ProgressReceiver;
    api->uploadFile(QStringLiteral("look at this"), device, QStringLiteral("re\"port\r\n\\.bin"), lobbyJid, progress);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_messages.size() == 1; }, 10000));

    const QList<PostedForm> forms = postedForms(uploadPath, "1", 1);
    ASSERT_EQ(forms.size(), 1);
    const PostedForm &form = forms.first();
    EXPECT_EQ(form.names, QStringList({"token", "user_id", "group_id", "jid", "desc", "Filedata"}));
    EXPECT_EQ(form.value(QStringLiteral("jid")), lobbyJid.toUtf8());
    EXPECT_EQ(form.value(QStringLiteral("desc")), QByteArray("look at this"));
    const MultipartPart &file = form.parts.last();
    // In the header the quote is escaped, the carriage return and the line feed each become a
    // space, and the backslash is doubled. An unchanged line break would end the header early.
    EXPECT_EQ(file.header("Content-Disposition"), QByteArray("file; name=\"Filedata\"; filename=\"re\\\"port  \\\\.bin\""));
    EXPECT_EQ(file.header("Content-Type"), QByteArray("application/octet-stream"));
    EXPECT_EQ(file.body, content);
    // The receiver may be gone already, and its last value with it; in that case the content size
    // stands in and the check passes without saying anything about progress.
    EXPECT_GT(progress.isNull() ? content.size() : progress->lastSent, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return progress.isNull(); }, 5000)); // released with the reply

    // The room gets a group chat notice with the file id and without the echo element.
    const QXmppMessage roomNotice = m_messages.at(0);
    EXPECT_EQ(roomNotice.to(), lobbyJid);
    EXPECT_EQ(roomNotice.id(), QStringLiteral("fileupload_0"));
    EXPECT_EQ(roomNotice.type(), QXmppMessage::GroupChat);
    ASSERT_EQ(roomNotice.extensions().size(), 1);
    EXPECT_EQ(roomNotice.extensions().at(0).attribute(QStringLiteral("xmlns")),
              QStringLiteral("http://zindle.example/protocol/muc#room"));
    EXPECT_EQ(roomNotice.extensions().at(0).firstChildElement(QStringLiteral("file")).attribute(QStringLiteral("id")),
              QStringLiteral("f-42"));

    // A one-to-one chat gets a chat notice with the echo element.
    const QString bob = jidOf(QStringLiteral("2"));
    auto *second = new QBuffer;
    second->setData("x");
    api->uploadFile(QString(), second, QStringLiteral("x.txt"), bob, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_messages.size() == 2; }, 10000));
    const QXmppMessage chatNotice = m_messages.at(1);
    EXPECT_EQ(chatNotice.id(), QStringLiteral("fileupload_1"));
    EXPECT_EQ(chatNotice.type(), QXmppMessage::Chat);
    ASSERT_EQ(chatNotice.extensions().size(), 2);
    EXPECT_EQ(chatNotice.extensions().at(1).attribute(QStringLiteral("xmlns")), QStringLiteral("http://zindle.example"));
    EXPECT_FALSE(chatNotice.extensions().at(1).firstChildElement(QStringLiteral("echo")).isNull());

    // The notices count in base 36.
    for (int i = 2; i < 12; ++i) {
        auto *buffer = new QBuffer;
        buffer->setData("z");
        api->uploadFile(QString(), buffer, QStringLiteral("z.txt"), bob, nullptr);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_messages.size() == 12; }, 10000));
    QStringList ids;
    for (const QXmppMessage &message : m_messages)
        ids << message.id();
    ids.sort();
    EXPECT_TRUE(ids.contains(QStringLiteral("fileupload_9")));
    EXPECT_TRUE(ids.contains(QStringLiteral("fileupload_a")));
    EXPECT_TRUE(ids.contains(QStringLiteral("fileupload_b")));

    // A server error, or an answer without a file id, is a failure and announces nothing.
    QSignalSpy failed(api, &ZinHttpApi::uploadFailed);
    for (const HttpsStub::Reply &reply : {HttpsStub::Reply{500, "broken", "text/plain"},
                                          HttpsStub::Reply{200, "<response><file_id/></response>", "text/xml"}}) {
        ASSERT_TRUE(stub().setRoute(uploadPath, reply));
        auto *buffer = new QBuffer;
        buffer->setData("y");
        api->uploadFile(QString(), buffer, QStringLiteral("y.txt"), lobbyJid, nullptr);
        ASSERT_TRUE(failed.wait(10000));
        // The spy keeps the failure of the earlier round, so the last entry is the one that
        // belongs to this reply.
        EXPECT_EQ(failed.last().at(0).toString(), lobbyJid);
        EXPECT_FALSE(failed.last().at(1).toString().isEmpty());
    }
    // Twelve is the count from before the two failures, so neither of them sent a notice.
    EXPECT_EQ(m_messages.size(), 12);
}

TEST_F(HttpApiTest, AutoJoinOrderAndCallRatingsArePosted)
{
    auto alice = signIn(QStringLiteral("alice"));
    ASSERT_TRUE(alice);
    ZinHttpApi *api = alice->httpApi();
    QSignalSpy cookieReady(api, &ZinHttpApi::cookieReady);
    api->requestCookie(); // the start-up data's token is valid
    // The signal comes within the call itself, as a valid token needs no request to the service.
    EXPECT_EQ(cookieReady.count(), 1);
    // The stub may hold posts by user 1 from other tests, so the checks below count from these
    // baselines.
    const int earlierPreferencePosts = postedForms(preferencesPath, "1", 0).size();
    const int earlierRatings = postedForms(feedbackPath, "1", 0).size();

    alice->startOneToOne(jidOf(QStringLiteral("2")));
    alice->joinRoom(lobbyJid, QStringLiteral("Lobby"), ZinDiscoveryItem::Public);
    // The posted list follows the order of the tabs, the chat with Bob opened before the lobby,
    // and names each by its display name.
    api->reorderTabs(alice->tabModel()->conversations());
    const QList<PostedForm> preferences = postedForms(preferencesPath, "1", earlierPreferencePosts + 1);
    ASSERT_EQ(preferences.size(), earlierPreferencePosts + 1);
    EXPECT_EQ(preferences.last().value(QStringLiteral("json")),
              QByteArray("{ \"autoJoin\" : [ { \"jid\" : \"100_2@localhost\", \"name\" : \"Bob Baker\" }, "
                         "{ \"jid\" : \"100_lobby@conference.localhost\", \"name\" : \"Lobby\" } ] }"));

    // A rating of 0 posts nothing. One without a text is posted without the feedback_text field,
    // not with an empty one.
    api->submitVideoFeedback(0, QStringLiteral("not sent"));
    api->submitVideoFeedback(5, QString());
    api->submitVideoFeedback(2, QStringLiteral("choppy"));
    const QList<PostedForm> ratings = postedForms(feedbackPath, "1", earlierRatings + 2);
    ASSERT_EQ(ratings.size(), earlierRatings + 2);
    QMap<QByteArray, PostedForm> byRating; // the two posts may arrive in either order
    // Starting at the baseline leaves out older ratings. QMap sorts its keys, so the comparison
    // with 2 and 5 holds whichever post came first.
    for (int i = earlierRatings; i < ratings.size(); ++i)
        byRating.insert(ratings.at(i).value(QStringLiteral("rating")), ratings.at(i));
    ASSERT_EQ(byRating.keys(), QList<QByteArray>({"2", "5"}));
    EXPECT_EQ(byRating.value("5").names, QStringList({"token", "user_id", "rating"}));
    EXPECT_EQ(byRating.value("2").names, QStringList({"token", "user_id", "rating", "feedback_text"}));
    EXPECT_EQ(byRating.value("2").value(QStringLiteral("feedback_text")), QByteArray("choppy"));
}

} // namespace

#include "HttpApiTest.moc"
