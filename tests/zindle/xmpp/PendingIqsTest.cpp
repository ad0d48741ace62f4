// Which answers the pending requests take, how long they wait and when they are forgotten.
#include "zindle/xmpp/PendingIqs.h"

#include <QTest>
#include <QXmppClient.h>
#include <QXmppConfiguration.h>
#include <QXmppIq.h>

#include <gtest/gtest.h>

namespace {
using namespace std::chrono_literals;

const QString requestId = QStringLiteral("r1");
const QString server = QStringLiteral("localhost");

// The id defaults to the one the tests add, so a call names an id just where it has to differ.
QXmppIq answer(QXmppIq::Type type, const QString &from, const QString &id = requestId)
{
    QXmppIq iq(type);
    iq.setId(id);
    iq.setFrom(from);
    return iq;
}

// A clock the test moves by hand.
struct ManualClock {
    std::chrono::steady_clock::time_point now;
    PendingIqs::Clock clock()
    {
        // The returned function reads now through this at each call, so a PendingIqs that holds it
        // sees every later move of the clock. The ManualClock must therefore stay in place and
        // outlive that PendingIqs; the tests declare it first, so it is destroyed last.
        return [this] { return now; };
    }
};

TEST(PendingIqs, OnlyAResultOfAnAcceptedSenderWithTheIdIsTaken)
{
    const struct {
        const char *what;
        QXmppIq iq;
        bool taken;
        // An error with the right id and sender is not taken as a result, yet it ends the request,
        // so both flags are false. A wrong sender, a wrong id or a type that is no answer leaves
        // the request waiting.
        bool stillPending;
    } cases[] = {
        {"result of the server", answer(QXmppIq::Result, server), true, false},
        {"result without sender", answer(QXmppIq::Result, QString()), true, false},
        {"result of another user", answer(QXmppIq::Result, QStringLiteral("100_2@localhost/test")), false, true},
        {"result with another id", answer(QXmppIq::Result, server, QStringLiteral("r2")), false, true},
        {"error of the server", answer(QXmppIq::Error, server), false, false},
        {"request reusing the id", answer(QXmppIq::Set, server), false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        PendingIqs pending;
        pending.add(requestId, {QString(), server});
        EXPECT_EQ(pending.takeResult(c.iq, "test"), c.taken);
        // The right answer, sent second, probes what the first one left behind. After a taken
        // result it is refused, since one request takes one result.
        EXPECT_EQ(pending.takeResult(answer(QXmppIq::Result, server), "test"), c.stillPending);
    }
}

// The library's own request, whose id it keeps to itself: one answer of the sender counts for
// it, after the requests whose ids are known.
TEST(PendingIqs, ARequestWithoutIdTakesOneAnswerOfItsSender)
{
    const QString room = QStringLiteral("room@conference.localhost");
    const QString libraryId = QStringLiteral("library-1");
    ManualClock clock;
    PendingIqs pending(1000ms, clock.clock());
    pending.add(requestId, {room});
    pending.addWithoutId({room});

    EXPECT_FALSE(pending.takeResult(answer(QXmppIq::Result, server, libraryId), "test"));
    // The id r1 uses up the entry added with that id, which leaves the entry without id for
    // library-1 on the next line. Were that one spent here, the next answer would match nothing.
    EXPECT_TRUE(pending.takeResult(answer(QXmppIq::Result, room), "test"));
    EXPECT_TRUE(pending.takeResult(answer(QXmppIq::Result, room, libraryId), "test"));
    EXPECT_FALSE(pending.takeResult(answer(QXmppIq::Result, room, libraryId), "test"));
    EXPECT_EQ(pending.size(), 0);

    pending.addWithoutId({room});
    // A get from the room is a request, not an answer, so the entry stays.
    EXPECT_FALSE(pending.takeResult(answer(QXmppIq::Get, room, libraryId), "test"));
    EXPECT_EQ(pending.size(), 1);
    // The entry without id expires like the others: its age now equals the time-out of 1000 ms.
    clock.now += 1000ms;
    EXPECT_FALSE(pending.takeResult(answer(QXmppIq::Result, room, libraryId), "test"));
    pending.addWithoutId({room});
    pending.clear();
    EXPECT_EQ(pending.size(), 0);
}

TEST(PendingIqs, UnansweredRequestsExpireAfterTheTimeOut)
{
    ManualClock clock;
    PendingIqs pending(1000ms, clock.clock());
    pending.add(requestId, {server});
    pending.add(QStringLiteral("r2"), {server});

    // Both requests were added at the same instant. At 999 ms the first is still taken; 1 ms later
    // the second has reached the limit exactly and is refused.
    clock.now += 999ms;
    EXPECT_TRUE(pending.takeResult(answer(QXmppIq::Result, server), "test"));
    clock.now += 1ms;
    EXPECT_FALSE(pending.takeResult(answer(QXmppIq::Result, server, QStringLiteral("r2")), "test"));

    // Expired requests do not pile up.
    for (int i = 0; i < 1000; ++i)
        pending.add(QString::number(i), {server});
    // All the entries from the loop are now 1000 ms old. The next add drops them, so the size
    // counts the new request alone.
    clock.now += 1000ms;
    pending.add(requestId, {server});
    EXPECT_EQ(pending.size(), 1);
}

TEST(PendingIqs, ANewConnectionAttemptForgetsEveryRequest)
{
    QXmppClient client;
    PendingIqs pending;
    pending.followConnectionOf(&client);
    pending.add(requestId, {server});

    // Nothing listens there: the attempt starts and fails.
    QXmppConfiguration configuration;
    configuration.setHost(QStringLiteral("127.0.0.1"));
    configuration.setPort(1);
    configuration.setJid(QStringLiteral("alice@localhost"));
    client.connectToServer(configuration);
    // The wait runs the event loop, so the attempt can proceed. Nothing here calls clear(), so the
    // size reaches 0 through the followed client.
    EXPECT_TRUE(QTest::qWaitFor([&] { return pending.size() == 0; }));
    EXPECT_FALSE(pending.takeResult(answer(QXmppIq::Result, server), "test"));
}

} // namespace
