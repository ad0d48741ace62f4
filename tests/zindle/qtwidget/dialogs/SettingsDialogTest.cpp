// The settings dialog's local preferences: loading, saving, Cancel, the font rule, the start-up
// entry, the spell-check dictionaries and the subscription text.
#include "tests/zindle/qtwidget/dialogs/SettingsDialogFixture.h"
#include "zindle/common/Settings.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFontComboBox>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>

namespace {

class SettingsDialogTest : public SettingsDialogFixture
{
};

// Local keys whose check box shows the stored value (or the default when absent).
struct CheckRow {
    const char *control;
    const char *key;
    bool defaultValue;
};
// The tests compare against these defaults and also store their opposites, so a row whose default
// differs from the dialog's fails at the first open.
const CheckRow localChecks[] = {
    {"spellCheck", "spellCheckEnabled", true},
    {"enableIdle", "idleEnabled", true},
    {"windowsSoundCheck", "soundEnabled", true},
    {"windowsBlinkTaskbarCheck", "blinkTaskbar", true},
    {"oneToOneNotificationsCheck", "oneToOneNotifications", true},
    {"keepToasterNotificationsVisibleWindows", "keepToasterNotificationsVisible", false},
};

// Goes through three states: an empty store shows the defaults, a store of inverted values shows
// those, and OK writes back the edited values.
TEST_F(SettingsDialogTest, LocalChecksLoadTheirKeysAndOkStoresTheirInverse)
{
    open();
    for (const CheckRow &row : localChecks)
        EXPECT_EQ(control<QCheckBox>(row.control)->isChecked(), row.defaultValue) << row.control;
    EXPECT_TRUE(control<QCheckBox>("windowsPopupCheck")->isChecked());
    EXPECT_EQ(control<QSpinBox>("minutesSpinBox")->value(), 5);
    // Closes the first dialog without OK or Cancel. The QPointer turns null, and open can then
    // replace it without leaking the old dialog.
    delete m_dialog;

    // Inverted values prove that the boxes read the store: spellCheckEnabled is stored as false,
    // so a box still checked would be showing its default of true.
    for (const CheckRow &row : localChecks)
        store(row.key, !row.defaultValue);
    // Type 3 loads as pop-ups off. Checking the box again below makes OK store 2.
    store("notificationType", 3);
    store("idleTime", 42);
    open();
    for (const CheckRow &row : localChecks) {
        QCheckBox *check = control<QCheckBox>(row.control);
        EXPECT_EQ(check->isChecked(), !row.defaultValue) << row.control;
        check->setChecked(row.defaultValue);
    }
    EXPECT_FALSE(control<QCheckBox>("windowsPopupCheck")->isChecked());
    EXPECT_EQ(control<QSpinBox>("minutesSpinBox")->value(), 42);
    control<QCheckBox>("windowsPopupCheck")->setChecked(true);
    control<QSpinBox>("minutesSpinBox")->setValue(7);
    accept();

    for (const CheckRow &row : localChecks)
        EXPECT_EQ(stored(row.key), QVariant(row.defaultValue)) << row.key;
    EXPECT_EQ(stored("notificationType").toInt(), 2);
    EXPECT_EQ(stored("idleTime").toInt(), 7);
}

// Disabling a box must not lose its state: OK still saves the check mark of the greyed-out box,
// next to type 3 for pop-ups off.
TEST_F(SettingsDialogTest, PopUpsOffDisablesKeepVisibleWhoseChoiceIsStillSaved)
{
    open();
    auto *popup = control<QCheckBox>("windowsPopupCheck");
    auto *keepVisible = control<QCheckBox>("keepToasterNotificationsVisibleWindows");
    EXPECT_TRUE(keepVisible->isEnabled());
    // Set away from its default of false, so that finding true in the store can only come from
    // this edit.
    keepVisible->setChecked(true);
    popup->setChecked(false);
    EXPECT_FALSE(keepVisible->isEnabled());
    accept();
    EXPECT_EQ(stored("notificationType").toInt(), 3);
    EXPECT_EQ(stored("keepToasterNotificationsVisible"), QVariant(true));
}

TEST_F(SettingsDialogTest, IdleOffDisablesTheMinutesWhichAreStillSaved)
{
    open();
    auto *idle = control<QCheckBox>("enableIdle");
    auto *minutes = control<QSpinBox>("minutesSpinBox");
    idle->setChecked(false);
    EXPECT_FALSE(minutes->isEnabled());
    // A disabled spin box still takes values set by code. The 30 must survive the switch on and
    // off again below and be saved although idle ends up off.
    minutes->setValue(30);
    idle->setChecked(true);
    EXPECT_TRUE(minutes->isEnabled());
    idle->setChecked(false);
    accept();
    EXPECT_EQ(stored("idleEnabled"), QVariant(false));
    EXPECT_EQ(stored("idleTime").toInt(), 30);
}

// Edits one control of each kind, then cancels. The store began empty, so a single key in it would
// mean that opening, editing or cancelling wrote something.
TEST_F(SettingsDialogTest, CancelAfterEditsWritesNothing)
{
    open();
    control<QCheckBox>("enableIdle")->setChecked(false);
    control<QCheckBox>("windowsStartupCheck")->setChecked(true);
    control<QDoubleSpinBox>("fontSpinBox")->setValue(20);
    control<QLineEdit>("serverLineEdit")->setText(QStringLiteral("chat.example"));
    reject();
    EXPECT_TRUE(QSettings().allKeys().isEmpty()) << QSettings().allKeys().join(QLatin1Char(' ')).toStdString();
    // Asked separately because the start-up choice shows up as a file in the autostart directory,
    // which the list of keys would not reveal.
    EXPECT_FALSE(Settings::instance()->windowsStartup());

    // A new dialog shows the default again, so the cancelled edit did not live on in memory
    // either.
    open();
    EXPECT_TRUE(control<QCheckBox>("enableIdle")->isChecked());
}

// Three rounds share one store: no net change, then only the size, then only the family. Each
// later round builds on what the one before it saved.
TEST_F(SettingsDialogTest, FontIsWrittenOnlyWhenFamilyOrSizeDiffersFromTheStoredOne)
{
    const QStringList families = QFontDatabase().families();
    ASSERT_GE(families.size(), 2);
    // Picks a family other than the application's: index 1 if that one is first in the list,
    // otherwise index 0. This also holds when indexOf finds nothing and gives -1.
    const QString otherFamily = families.at(families.indexOf(QApplication::font().family()) == 0 ? 1 : 0);

    // Changed and changed back: the warning shows, nothing is written.
    open();
    auto *warning = control<QLabel>("fontWarningLabel");
    // isHidden reads the label's own state, so the check does not depend on the dialog being on
    // screen.
    EXPECT_TRUE(warning->isHidden()) << "the stored font is the one in use";
    auto *size = control<QDoubleSpinBox>("fontSpinBox");
    const double original = size->value();
    size->setValue(original + 1);
    size->setValue(original);
    EXPECT_FALSE(warning->isHidden());
    accept();
    EXPECT_FALSE(contains("fontFamily"));
    EXPECT_FALSE(contains("fontPt"));

    open();
    // Only the size changes, yet both keys are written. From an original size of 9, fontPt becomes
    // 10.5 and fontFamily gets the application's current family.
    control<QDoubleSpinBox>("fontSpinBox")->setValue(original + 1.5);
    accept();
    EXPECT_EQ(stored("fontPt").toDouble(), original + 1.5);
    EXPECT_EQ(stored("fontFamily").toString(), QApplication::font().family());

    open();
    EXPECT_FALSE(control<QLabel>("fontWarningLabel")->isHidden()) << "the stored font is not in use yet";
    // Now only the family changes, and the size saved in the previous round must stay as it was.
    control<QFontComboBox>("fontComboBox")->setCurrentFont(QFont(otherFamily));
    accept();
    EXPECT_EQ(stored("fontFamily").toString(), otherFamily);
    EXPECT_EQ(stored("fontPt").toDouble(), original + 1.5);
}

TEST_F(SettingsDialogTest, StartUpEntryAppearsAndDisappearsInTheAutostartDirectory)
{
    // Lies below the XDG_CONFIG_HOME that SetUp set, so the user's real autostart directory is not
    // touched.
    const QString entry = m_dir.filePath(QStringLiteral("config/autostart/zindle.desktop"));
    open();
    // Says what it does on this desktop: nothing here starts with Windows.
    EXPECT_EQ(control<QCheckBox>("windowsStartupCheck")->text(), QStringLiteral("Start Zindle when I log in"));
    EXPECT_FALSE(control<QCheckBox>("windowsStartupCheck")->isChecked());
    control<QCheckBox>("windowsStartupCheck")->setChecked(true);
    accept();
    // Stops the test here if the file is absent, because its disappearance below would then prove
    // nothing.
    ASSERT_TRUE(QFileInfo::exists(entry));

    open();
    EXPECT_TRUE(control<QCheckBox>("windowsStartupCheck")->isChecked());
    control<QCheckBox>("windowsStartupCheck")->setChecked(false);
    accept();
    EXPECT_FALSE(QFileInfo::exists(entry));
}

// The stored en-US has to match the dictionary named en_US, and OK writes the underscore form back
// even though nobody touched the combo box.
TEST_F(SettingsDialogTest, HyphenatedLanguageSelectsTheUnderscoreDictionary)
{
    Settings::instance()->setSpellCheckLanguage(QStringLiteral("en-US"));
    open();
    auto *languages = control<QComboBox>("languageCombo");
    ASSERT_TRUE(languages->isEnabled()) << "needs Debian's hunspell-en-us";
    ASSERT_GE(languages->currentIndex(), 0);
    EXPECT_TRUE(control<QCheckBox>("spellCheck")->isEnabled());
    accept();
    EXPECT_EQ(stored("spellCheckLanguage").toString(), QStringLiteral("en_US"));
}

TEST_F(SettingsDialogTest, UnknownLanguageLeavesNoCurrentDictionaryAndSavesNone)
{
    Settings::instance()->setSpellCheckLanguage(QStringLiteral("xx_YY"));
    open();
    // An index of -1 is Qt's "nothing selected": the dialog does not fall back to the first
    // dictionary in the list.
    EXPECT_EQ(control<QComboBox>("languageCombo")->currentIndex(), -1);
    accept();
    // toString gives an empty string for a missing key as well as for an empty value, so either
    // outcome passes. What must not remain is xx_YY.
    EXPECT_EQ(stored("spellCheckLanguage").toString(), QString());
}

// Plan 2 reads as Plus, 0 and 1 as Free. On Plus only an admin gets the link, while on Free a
// non-admin gets it too. A host that is empty, or holds more than a name and an optional port,
// leaves the same sentence without a link.
TEST_F(SettingsDialogTest, SubscriptionLinkIsAnEscapedHttpsAddressOnTheWebHost)
{
    struct Row {
        int plan;
        const char *host;
        bool isAdmin;
        const char *text;
    };
    const Row rows[] = {
        {2, "www.example.com", false, "You're on Zindle Plus."},
        {2, "www.example.com", true,
         "You're on Zindle Plus. You can <a href='https://www.example.com/admin/billing'>manage your subscription.</a>"},
        {0, "www.example.com:8443", false,
         "You're on Zindle Free. <a href='https://www.example.com:8443/admin/billing'>Upgrade your subscription</a> "
         "to get<br>video chat and unlimited history."},
        {1, "x.example'><script>alert(1)</script>", false,
         "You're on Zindle Free. Upgrade your subscription to get<br>video chat and unlimited history."},
        {2, "evil.example/phish?", true, "You're on Zindle Plus."},
        {2, "user@evil.example", true, "You're on Zindle Plus."},
        {0, "", true, "You're on Zindle Free. Upgrade your subscription to get<br>video chat and unlimited history."},
    };
    open();
    auto *text = control<QLabel>("subscriptionText");
    // One dialog serves all rows, so each call must replace the whole text, and a link from an
    // earlier row must not linger.
    for (const Row &row : rows) {
        m_dialog->showSubscription(row.plan, QString::fromUtf8(row.host), row.isAdmin);
        EXPECT_EQ(text->text().toStdString(), std::string(row.text)) << row.host;
        // The format is fixed rather than guessed from the text, so the line break is rendered as
        // markup in every row.
        EXPECT_EQ(text->textFormat(), Qt::RichText);
    }
}

} // namespace
