/*
 * Checks how setProperty() and getProperty() cut a dotted key into sections and pass them to the
 * virtual setCustomValue() and getCustomValue(). SectionRecorder overrides both to show what
 * arrives, and the plain base class shows what happens without overrides. failureOf() turns the
 * exception into one string, so that code and text are compared together.
 */
#include "tlv_sdk/src/common/CustomConfigurable.h"
#include "tlv_sdk/src/common/StratelException.h"

#include <gtest/gtest.h>

#include <functional>

namespace tlv {
namespace {

// "code text" of the LogicException the call throws.
std::string failureOf(const std::function<void()> &call)
{
    // Only LogicException and types derived from it are turned into text; anything else passes
    // through and fails the test.
    try {
        call();
    } catch (const logic::LogicException &error) {
        return std::to_string(error.code()) + " " + error.what();
    }
    return "no exception";
}

// Keeps the sections it was given.
class SectionRecorder : public CustomConfigurable {
public:
    void setCustomValue(const std::vector<std::string> &keySections, const std::string &value) override
    {
        sections = keySections;
        written = value;
    }
    // Writes to the same member as setCustomValue(), so a test must look at the sections before
    // its next call.
    std::string getCustomValue(const std::vector<std::string> &keySections) override
    {
        sections = keySections;
        return "read";
    }

    std::vector<std::string> sections;
    std::string written;
};

TEST(CustomConfigurableTest, DottedKeysArriveSplitIntoSections)
{
    using Sections = std::vector<std::string>;
    SectionRecorder recorder;
    recorder.setProperty("video.encoder.maxBitrate", "900");
    EXPECT_EQ(recorder.sections, (Sections{"video", "encoder", "maxBitrate"}));
    EXPECT_EQ(recorder.written, "900");
    EXPECT_EQ(recorder.getProperty("audio"), "read");
    EXPECT_EQ(recorder.sections, (Sections{"audio"}));

    // The empty section in turn is the whole key, both sides of a lone dot, the end, the start and
    // the middle.
    for (const std::string key : {"", ".", "video.", ".video", "video..fps"}) {
        SCOPED_TRACE(key);
        // Emptied because the earlier calls filled it. Still being empty after both calls shows
        // that a bad key is refused before either override is reached.
        recorder.sections.clear();
        EXPECT_EQ(failureOf([&]() { recorder.setProperty(key, "1"); }), "-1 Empty section in key");
        EXPECT_EQ(failureOf([&]() { recorder.getProperty(key); }), "-1 Empty section in key");
        EXPECT_TRUE(recorder.sections.empty());
    }
}

TEST(CustomConfigurableTest, ClassWithoutSettingsRefusesEveryKey)
{
    // The key used here is well formed, so the refusal comes from the base class itself, with code
    // 1002, and not from the splitting, which reports -1.
    CustomConfigurable plain;
    const std::string refused = "1002 Current class instance is not configured to work with passed parameter type";
    EXPECT_EQ(failureOf([&]() { plain.setProperty("audio.gain", "1"); }), refused);
    EXPECT_EQ(failureOf([&]() { plain.getProperty("audio.gain"); }), refused);
}

}  // namespace
}  // namespace tlv
