#include "zindle/canberra/PlayerSoundNotification.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct PlayRequest
{
    QString themeEvent;
    QString fallbackFile;
    SoundRepeat repeat;
};

// Records what the notifier asks of the sound service, which has no peer to observe here.
class RecordingSoundPlayer : public SoundPlayer
{
public:
    RecordingSoundPlayer(std::vector<PlayRequest> &plays, int &stops, bool &starts)
        : m_plays(plays), m_stops(stops), m_starts(starts)
    {
    }
    bool play(const SoundCue &cue, SoundRepeat repeat) override
    {
        m_plays.push_back({cue.themeEvent, cue.fallbackFile, repeat});
        return m_starts;
    }
    void stop() override { ++m_stops; }

private:
    std::vector<PlayRequest> &m_plays;
    int &m_stops;
    bool &m_starts;
};

class SoundDecisionTest : public ::testing::Test
{
protected:
    std::vector<PlayRequest> m_plays;
    int m_stops = 0;
    bool m_starts = true;
    PlayerSoundNotification m_notifier{std::make_unique<RecordingSoundPlayer>(m_plays, m_stops, m_starts), "/opt/zin"};
};

enum class Ask { Message, IncomingCall, OutgoingCall };

void ask(SoundNotification &notifier, Ask what)
{
    switch (what) {
    case Ask::Message:
        notifier.incomingMessage();
        break;
    case Ask::IncomingCall:
        notifier.playIncomingCall();
        break;
    case Ask::OutgoingCall:
        notifier.playOutgoingCall();
        break;
    }
}

TEST_F(SoundDecisionTest, EnableFlagsDecideWhichSoundsPlay)
{
    const struct {
        bool soundEnabled;
        bool oneToOneWhenDnd;
        Ask ask;
        const char *plays; // theme event, or nullptr for silence
    } cases[] = {
        {true, false, Ask::Message, "message-new-instant"},
        {true, true, Ask::Message, "message-new-instant"},
        {false, true, Ask::Message, "message-new-instant"},
        {false, false, Ask::Message, nullptr},
        {true, false, Ask::IncomingCall, "phone-incoming-call"},
        {true, true, Ask::IncomingCall, "phone-incoming-call"},
        {false, true, Ask::IncomingCall, nullptr},
        {false, false, Ask::IncomingCall, nullptr},
        {true, false, Ask::OutgoingCall, "phone-outgoing-calling"},
        {true, true, Ask::OutgoingCall, "phone-outgoing-calling"},
        {false, true, Ask::OutgoingCall, nullptr},
        {false, false, Ask::OutgoingCall, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "enabled " << c.soundEnabled << ", one-to-one " << c.oneToOneWhenDnd
                                        << ", ask " << int(c.ask));
        m_plays.clear();
        m_notifier.stopSounds();
        m_notifier.setSoundEnabled(c.soundEnabled);
        m_notifier.enableOneToOneSoundWhenDoNotDistrurb(c.oneToOneWhenDnd);
        ask(m_notifier, c.ask);
        if (!c.plays) {
            EXPECT_TRUE(m_plays.empty());
            continue;
        }
        ASSERT_EQ(m_plays.size(), 1u);
        EXPECT_EQ(m_plays[0].themeEvent, c.plays);
        EXPECT_EQ(m_plays[0].repeat, c.ask == Ask::Message ? SoundRepeat::Once : SoundRepeat::Looped);
    }
}

TEST_F(SoundDecisionTest, StartsWithSoundsOnAndFallsBackToFilesBesideTheProgram)
{
    m_notifier.incomingMessage();
    m_notifier.playIncomingCall();
    m_notifier.stopSounds();
    m_notifier.playOutgoingCall();
    ASSERT_EQ(m_plays.size(), 3u);
    EXPECT_EQ(m_plays[0].fallbackFile, "/opt/zin/notify.wav");
    EXPECT_EQ(m_plays[1].fallbackFile, "/opt/zin/incoming_call.wav");
    EXPECT_EQ(m_plays[2].fallbackFile, "/opt/zin/outgoing_call.wav");
}

TEST_F(SoundDecisionTest, MessageSoundsWaitUntilTheRingingStops)
{
    m_notifier.playIncomingCall();
    m_notifier.incomingMessage();
    ASSERT_EQ(m_plays.size(), 1u);

    m_notifier.stopSounds();
    EXPECT_EQ(m_stops, 1);
    m_notifier.incomingMessage();
    ASSERT_EQ(m_plays.size(), 2u);
    EXPECT_EQ(m_plays[1].themeEvent, "message-new-instant");
}

TEST_F(SoundDecisionTest, ACallSoundThatFailedToStartSilencesNoMessage)
{
    m_starts = false;
    m_notifier.playOutgoingCall();
    m_starts = true;
    m_notifier.incomingMessage();
    ASSERT_EQ(m_plays.size(), 2u);
    EXPECT_EQ(m_plays[1].themeEvent, "message-new-instant");
}

} // namespace
