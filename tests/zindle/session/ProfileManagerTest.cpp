#include "zindle/common/ProfileManager.h"
#include "tests/zindle/session/ServiceWithApi.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class ProfileManagerTest : public ServiceWithApiTest
{
protected:
    void SetUp() override
    {
        ServiceWithApiTest::SetUp();
        m_session = signIn(QStringLiteral("alice"));
        ASSERT_TRUE(m_session);
        m_profiles = m_session->profiles();
        // The own profile is asked for at sign-in; loading does not wait for it.
        ASSERT_TRUE(QTest::qWaitFor([this] { return m_profiles->myProfile().isValid(); }, 10000));
        QObject::connect(m_profiles, &ProfileManager::profileRetrieved, m_profiles,
                         [this](const Profile &profile) { m_retrieved << profile; });
    }

    int retrievedFor(const QString &jid) const
    {
        int count = 0;
        for (const Profile &profile : m_retrieved)
            count += profile.jid() == jid;
        return count;
    }

    std::unique_ptr<ServerConnection> m_session;
    ProfileManager *m_profiles = nullptr;
    QList<Profile> m_retrieved;
};

TEST_F(ProfileManagerTest, ProfilesAreFetchedWithTheirPhotosAndThenServedFromTheCache)
{
    // The own profile (a JPEG photo) came with the sign-in.
    const Profile mine = m_profiles->myProfile();
    EXPECT_EQ(mine.jid(), jidOf(QStringLiteral("1")));
    EXPECT_EQ(mine.name(), QStringLiteral("Alice Archer"));
    EXPECT_EQ(mine.email(), QStringLiteral("alice@example.com"));
    EXPECT_EQ(mine.title(), QStringLiteral("Engineer"));
    EXPECT_EQ(mine.photo().size(), QSize(8, 6));

    // Bob's: asked twice before the answer, so two IQs; the PNG photo arrives with the signal.
    const QString bob = jidOf(QStringLiteral("2"));
    const Profile first = m_profiles->requestProfile(bob);
    EXPECT_FALSE(first.isValid());
    m_profiles->requestProfile(bob);
    ASSERT_TRUE(QTest::qWaitFor([&] { return retrievedFor(bob) == 2; }, 10000));
    const Profile bobs = m_retrieved.last();
    EXPECT_EQ(bobs.title(), QStringLiteral("Designer"));
    EXPECT_EQ(bobs.photo().size(), QSize(8, 6));
    EXPECT_EQ(bobs.photoUrl().path(), QStringLiteral("/photos/bob.png"));

    // Cached: answered at once, the signal within the call; the own one announces itself first.
    m_retrieved.clear();
    EXPECT_EQ(m_profiles->requestProfile(bob), bobs);
    EXPECT_EQ(m_retrieved.size(), 1);
    QList<QString> order;
    QObject::connect(m_profiles, &ProfileManager::myProfileChanged, m_profiles, [&] { order << "mine"; });
    QObject::connect(m_profiles, &ProfileManager::profileRetrieved, m_profiles, [&] { order << "retrieved"; });
    m_profiles->requestProfile(jidOf(QStringLiteral("1")));
    EXPECT_EQ(order, QList<QString>({"mine", "retrieved"}));
}

TEST_F(ProfileManagerTest, FailedPhotosAnnounceTheProfileWithoutAPhotoAndBadAddressesDropIt)
{
    const QString carol = jidOf(QStringLiteral("3")); // no photo address
    const QString dave = jidOf(QStringLiteral("4"));  // photo answered 404
    const QString erin = jidOf(QStringLiteral("5"));  // photo that is no image
    m_profiles->requestProfile(carol);
    m_profiles->requestProfile(erin);
    m_profiles->requestProfile(dave);

    // The failed download reports once for the error and once when it finishes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return retrievedFor(dave) == 2 && retrievedFor(erin) == 1; }, 10000));
    QTest::qWait(100);
    EXPECT_EQ(retrievedFor(dave), 2);
    EXPECT_EQ(retrievedFor(erin), 1);
    EXPECT_EQ(retrievedFor(carol), 0);
    EXPECT_FALSE(m_profiles->isCached(carol));
    for (const Profile &profile : m_retrieved)
        EXPECT_TRUE(profile.photo().isNull());

    // A cached profile without its photo downloads again.
    m_retrieved.clear();
    const Profile again = m_profiles->requestProfile(dave);
    EXPECT_EQ(again.name(), QStringLiteral("Dave Dunn"));
    EXPECT_TRUE(m_retrieved.isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return retrievedFor(dave) == 2; }, 10000));
}

TEST_F(ProfileManagerTest, TheCacheEvictsTheFirstInsertedOfMoreThanAHundred)
{
    auto profileOf = [](int i) {
        Profile profile;
        profile.setJid(QStringLiteral("100_%1@localhost").arg(1000 + i));
        return profile;
    };
    // The own profile went in first; updating it keeps its place.
    const QString mine = jidOf(QStringLiteral("1"));
    ASSERT_TRUE(m_profiles->isCached(mine));
    for (int i = 0; i < ProfileManager::cacheSize - 1; ++i) {
        m_profiles->cacheProfile(profileOf(i));
        m_profiles->cacheProfile(m_profiles->myProfile());
    }
    EXPECT_TRUE(m_profiles->isCached(mine));
    m_profiles->cacheProfile(profileOf(1000));
    EXPECT_FALSE(m_profiles->isCached(mine));
    EXPECT_TRUE(m_profiles->isCached(profileOf(0).jid()));
    EXPECT_TRUE(m_profiles->isCached(profileOf(1000).jid()));
}

TEST(ProfileTest, CopiesShareOneRecordAndEqualFieldsCompareEqual)
{
    Profile profile;
    EXPECT_FALSE(profile.isValid());
    const Profile copy = profile;
    profile.setJid(QStringLiteral("100_2@localhost"));
    EXPECT_EQ(copy.jid(), QStringLiteral("100_2@localhost"));
    Profile separate;
    separate.setJid(QStringLiteral("100_2@localhost"));
    EXPECT_TRUE(separate == profile);
    separate.setTitle(QStringLiteral("Designer"));
    EXPECT_FALSE(separate == profile);
}

} // namespace
