/*
 * Checks what PlayerSoundNotification decides: whether a sound plays, from which source, on which
 * player, how often, and what gets stopped. Nothing is heard, because the notifier is given two
 * recording players. Both append to one list, which shows the order of requests across them, while
 * each has its own count of stops. The notifier owns the recorders, so they report through
 * references to the fixture's fields, and one shared flag sets whether their play() claims
 * success.
 */
#include "zindle/canberra/PlayerSoundNotification.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

enum class Player { Message, Call };

struct PlayRequest
{
    Player player;
    QString themeEvent;
    QString fallbackFile;
    SoundRepeat repeat;
};

// Records what the notifier asks of the sound service, which has no peer to observe here.
class RecordingSoundPlayer : public SoundPlayer
{
public:
    RecordingSoundPlayer(Player player, std::vector<PlayRequest> &plays, int &stops, bool &starts)
        : m_player(player), m_plays(plays), m_stops(stops), m_starts(starts)
    {
    }
    bool play(const SoundCue &cue, SoundRepeat repeat) override
    {
        // Recorded before the answer is given, so a start that is refused still counts as a
        // request.
        m_plays.push_back({m_player, cue.themeEvent, cue.fallbackFile, repeat});
        return m_starts;
    }
    void stop() override { ++m_stops; }

private:
    Player m_player;
    std::vector<PlayRequest> &m_plays;
    int &m_stops;
    bool &m_starts;
};

class SoundDecisionTest : public ::testing::Test
{
protected:
    // These fields stand before the notifier because its recorders hold references to them: they
    // are initialised first and destroyed last.
    std::vector<PlayRequest> m_plays;
    int m_messageStops = 0;
    int m_callStops = 0;
    bool m_starts = true;
    PlayerSoundNotification m_notifier{
        std::make_unique<RecordingSoundPlayer>(Player::Message, m_plays, m_messageStops, m_starts),
        std::make_unique<RecordingSoundPlayer>(Player::Call, m_plays, m_callStops, m_starts), "/opt/zin"};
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
    // All four flag settings for each of the three requests. A message plays if either flag is
    // set; a call sound needs the first flag, and the one-to-one flag alone leaves it silent.
    const struct {
        bool soundEnabled;
        bool oneToOneWhenDnd;
        Ask ask;
        const char *plays; // the file, or nullptr for silence
    } cases[] = {
        {true, false, Ask::Message, "/opt/zin/notify.wav"},
        {true, true, Ask::Message, "/opt/zin/notify.wav"},
        {false, true, Ask::Message, "/opt/zin/notify.wav"},
        {false, false, Ask::Message, nullptr},
        {true, false, Ask::IncomingCall, "/opt/zin/incoming_call.wav"},
        {true, true, Ask::IncomingCall, "/opt/zin/incoming_call.wav"},
        {false, true, Ask::IncomingCall, nullptr},
        {false, false, Ask::IncomingCall, nullptr},
        {true, false, Ask::OutgoingCall, "/opt/zin/outgoing_call.wav"},
        {true, true, Ask::OutgoingCall, "/opt/zin/outgoing_call.wav"},
        {false, true, Ask::OutgoingCall, nullptr},
        {false, false, Ask::OutgoingCall, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "enabled " << c.soundEnabled << ", one-to-one " << c.oneToOneWhenDnd
                                        << ", ask " << int(c.ask));
        m_plays.clear();
        // Ends the call sound of the row before, which would otherwise hold back a message sound
        // and make the result depend on the order of rows.
        m_notifier.stopSounds();
        m_notifier.setSoundEnabled(c.soundEnabled);
        m_notifier.enableOneToOneSoundWhenDoNotDistrurb(c.oneToOneWhenDnd);
        ask(m_notifier, c.ask);
        if (!c.plays) {
            EXPECT_TRUE(m_plays.empty());
            continue;
        }
        // Fatal, because the next lines index the list.
        ASSERT_EQ(m_plays.size(), 1u);
        EXPECT_EQ(m_plays[0].fallbackFile, c.plays);
        EXPECT_EQ(m_plays[0].repeat, c.ask == Ask::Message ? SoundRepeat::Once : SoundRepeat::Looped);
    }
}

// The message sound is the desktop theme's, its file a fallback; the call sounds are the files
// alone, played on the call sounds' own player.
TEST_F(SoundDecisionTest, MessageSoundsComeFromTheThemeAndCallSoundsFromTheirFiles)
{
    m_notifier.incomingMessage();
    m_notifier.playIncomingCall();
    // Ends the incoming ring before the outgoing one is asked for.
    m_notifier.stopSounds();
    m_notifier.playOutgoingCall();
    ASSERT_EQ(m_plays.size(), 3u);
    EXPECT_EQ(m_plays[0].player, Player::Message);
    EXPECT_EQ(m_plays[0].themeEvent, "message-new-instant");
    for (const std::size_t call : {1u, 2u}) {
        EXPECT_EQ(m_plays[call].player, Player::Call);
        EXPECT_TRUE(m_plays[call].themeEvent.isEmpty());
    }
}

TEST_F(SoundDecisionTest, ACallSoundEndsTheMessageSoundAndStoppingEndsBoth)
{
    m_notifier.incomingMessage();
    m_notifier.playIncomingCall();
    // The call sound stopped the message player once; the message itself had stopped nothing.
    EXPECT_EQ(m_messageStops, 1);
    m_notifier.stopSounds();
    EXPECT_EQ(m_messageStops, 2);
    // Still one after both steps, so starting the call sound did not stop its own player first.
    EXPECT_EQ(m_callStops, 1);
}

TEST_F(SoundDecisionTest, MessageSoundsWaitUntilTheRingingStops)
{
    m_notifier.playIncomingCall();
    m_notifier.incomingMessage();
    // Only the call's request is there: the message that came during the ringing asked for
    // nothing.
    ASSERT_EQ(m_plays.size(), 1u);

    m_notifier.stopSounds();
    m_notifier.incomingMessage();
    // Two and not three: the message held back earlier is dropped, not played late.
    ASSERT_EQ(m_plays.size(), 2u);
    EXPECT_EQ(m_plays[1].player, Player::Message);
}

TEST_F(SoundDecisionTest, ACallSoundThatFailedToStartSilencesNoMessage)
{
    // The flag is down for the call sound alone, so the message after it could start.
    m_starts = false;
    m_notifier.playOutgoingCall();
    m_starts = true;
    m_notifier.incomingMessage();
    // The refused call sound and the message. Ringing thus depends on what play() returned, not on
    // the request having been made.
    ASSERT_EQ(m_plays.size(), 2u);
    EXPECT_EQ(m_plays[1].player, Player::Message);
}

} // namespace
