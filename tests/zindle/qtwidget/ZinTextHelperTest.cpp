#include "zindle/common/ZinTextHelper.h"

#include <gtest/gtest.h>

TEST(ZinTextHelperTest, IsCjkWhenAnyCharacterIsChineseJapaneseOrKorean)
{
    const struct {
        const char16_t *text;
        bool cjk;
    } cases[] = {
        {u"abc", false},
        {u"", false},
        {u"abc\uD55C", true},                // Hangul syllable
        {u"\u30AB", true},                   // Katakana
        {u"\u4E2D\u6587", true},             // unified ideographs
        {u"x\U00020001y", true},             // extension B, outside the 16-bit range
        {u"\u00E9\u0416\u05D0\u0E01", false}, // Latin, Cyrillic, Hebrew, Thai
        {u"\uFF21", true},                   // full-width Latin
    };
    for (const auto &c : cases) {
        const QString text = QString::fromUtf16(c.text);
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(ZinTextHelper::instance()->isCJK(text), c.cjk);
    }
}
