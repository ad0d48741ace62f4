// The settings dialog where the speller offers no dictionary: run with the system's dictionary
// directories hidden (see CMakeLists.txt).
#include "tests/zindle/qtwidget/dialogs/SettingsDialogFixture.h"
#include "zindle/common/Settings.h"

#include <QCheckBox>
#include <QComboBox>

namespace {

class NoDictionariesTest : public SettingsDialogFixture
{
};

TEST_F(NoDictionariesTest, WithoutDictionariesSpellCheckIsOffAndDisabled)
{
    Settings::instance()->setSpellCheckLanguage(QStringLiteral("en_US"));
    open();
    auto *spellCheck = control<QCheckBox>("spellCheck");
    auto *languages = control<QComboBox>("languageCombo");
    EXPECT_FALSE(spellCheck->isChecked());
    EXPECT_FALSE(spellCheck->isEnabled());
    EXPECT_FALSE(languages->isEnabled());
    ASSERT_EQ(languages->count(), 1);
    EXPECT_EQ(languages->itemText(0), QStringLiteral("No dictionaries installed."));
    accept();
    EXPECT_EQ(stored("spellCheckEnabled"), QVariant(false));
    EXPECT_EQ(stored("spellCheckLanguage").toString(), QString());
}

} // namespace
