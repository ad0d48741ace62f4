// The speaker focus follows the loudest recent speech, held for a while after each change.
#include "zindle/common/SpeakerFocus.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

class SpeakerFocusTest : public ::testing::Test
{
protected:
    std::chrono::milliseconds now{100000};
    SpeakerFocus focus{[this] { return now; }};
};

TEST_F(SpeakerFocusTest, TheLoudestAverageTakesTheFocusOnceTheHoldTimeHasPassed)
{
    const struct {
        std::chrono::milliseconds later;
        QMap<QString, int> levels;
        float averageA;
        float averageB;
        QString focused;
    } reports[] = {
        // A is louder and first; the first focus is given at once.
        {0ms, {{"a", 60}, {"b", 40}}, 60.0f, 40.0f, "a"},
        // B's average passes A's, but the focus is held.
        {2000ms, {{"a", 60}, {"b", 90}}, 60.0f, 65.0f, "a"},
        {1ms, {{"a", 60}, {"b", 65}}, 60.0f, 65.0f, "b"},
        // Below the focus level nobody takes it from B.
        {3000ms, {{"a", 0}, {"b", 0}}, 45.0f, 48.75f, "b"},
    };
    for (const auto &report : reports) {
        now += report.later;
        const QMap<QString, float> averages = focus.addLevels(report.levels);
        EXPECT_FLOAT_EQ(averages.value("a"), report.averageA);
        EXPECT_FLOAT_EQ(averages.value("b"), report.averageB);
        focus.focusLoudest(averages);
        EXPECT_EQ(focus.focusedJid(), report.focused);
    }
}

TEST_F(SpeakerFocusTest, AParticipantKeepsSixLevelsAndIsForgottenWhenGone)
{
    for (int level : {10, 20, 30, 40, 50, 60})
        focus.addLevels({{"a", level}});
    EXPECT_FLOAT_EQ(focus.averages().value("a"), 35.0f);
    EXPECT_FLOAT_EQ(focus.addLevels({{"a", 70}}).value("a"), 45.0f);
    EXPECT_FLOAT_EQ(focus.addLevels({{"a", 80}}).value("a"), 55.0f);
    focus.forget("a");
    EXPECT_TRUE(focus.averages().isEmpty());
}

TEST_F(SpeakerFocusTest, TheSameJidOrAChangeWithinTheHoldTimeChangesNothing)
{
    EXPECT_TRUE(focus.focus("a"));
    now += 5000ms;
    EXPECT_FALSE(focus.focus("a"));
    EXPECT_TRUE(focus.focus("b"));
    now += 2000ms;
    EXPECT_FALSE(focus.focus("a"));
    now += 1ms;
    EXPECT_TRUE(focus.focus("a"));
    EXPECT_EQ(focus.focusedJid(), "a");
}

} // namespace
