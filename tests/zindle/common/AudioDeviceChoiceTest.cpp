/*
 * Checks that a chosen audio device is found again in a later device list, first from a choice
 * held in memory and then from one kept in settings. A test makes a choice from a list and an id,
 * or reads a stored one, and hands it to findAudioDevice with a list that may have changed. The
 * expected result is an id of that later list, since ids are only places and shift as devices go
 * and come. Within a fixture test the cases share one settings object, so each must clear or
 * overwrite what the case before it stored.
 */
#include "zindle/common/AudioDeviceChoice.h"
#include "zindle/common/Settings.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The engine's lists: the places are the ids, "0" follows the default.
DeviceList places(const QStringList &names)
{
    DeviceList devices;
    for (int place = 0; place < names.size(); ++place)
        devices.insert(QString::number(place), names.at(place));
    return devices;
}

const QString head = QStringLiteral("Headset");

// Two alike headsets: the one chosen is found again while other devices, the other headset
// among them, go and come.
TEST(AudioDeviceChoiceTest, OfDevicesBearingOneNameTheChosenOneIsFound)
{
    struct Case {
        const char *what;
        QStringList chosenIn;
        QString chosen;
        QStringList now;
        // The id expected in now, which may differ from chosen though the device is the same.
        QString found;
    };
    const QStringList twinsAfterBuiltIn{"Default", "Built-in", head, head};
    // In the first case "3" is the second headset of places 2 and 3; without Built-in the pair
    // stands at 1 and 2, so the second is "2". When just one headset is left, it is taken even if
    // the second was chosen. With no headset left the result is "0".
    const Case cases[] = {
        {"the second, a device before both gone", twinsAfterBuiltIn, "3", {"Default", head, head}, "2"},
        {"the first, a device before both gone", twinsAfterBuiltIn, "2", {"Default", head, head}, "1"},
        {"the second, that device back after them", twinsAfterBuiltIn, "3", {"Default", head, head, "Built-in"}, "2"},
        {"the second, a device come before both", {"Default", head, head}, "2", {"Default", "USB", head, head}, "3"},
        {"the second, the first gone", {"Default", head, "Built-in", head}, "3", {"Default", "Built-in", head}, "2"},
        {"the second, both gone: the default", {"Default", head, head}, "2", {"Default", "Built-in"}, "0"},
        {"the second of places 9 and 10, counted as numbers",
         {"Default", "1", "2", "3", "4", "5", "6", "7", "8", head, head}, "10",
         {"Default", "1", "2", "3", "4", "5", "6", "7", "8", head, head, "USB"}, "10"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const AudioDeviceChoice choice = audioDeviceChoice(places(c.chosenIn), c.chosen);
        // The choice has to carry the device's name, because the id alone would point at another
        // device once the list shifts.
        EXPECT_EQ(choice.name.toStdString(), places(c.chosenIn).value(c.chosen).toStdString());
        EXPECT_EQ(findAudioDevice(places(c.now), choice).toStdString(), c.found.toStdString());
    }
}

// Alike headsets the engine tells the sound server's names of: the chosen one is found by its
// name there, wherever the server lists it after a replug, and is away while it is not listed.
TEST(AudioDeviceChoiceTest, AlikeDevicesAreToldApartByTheSoundServersName)
{
    struct Case {
        const char *what;
        QStringList now;
        // Maps an id of now to the sound server's name for that device; empty when the engine
        // tells none.
        DeviceKeys keys;
        QString found;
        bool away;
    };
    const DeviceList chosenIn = places({"Default", "Built-in", head, head});
    // This one choice, the second headset with the key "usb-b", serves all the cases below.
    const AudioDeviceChoice choice = audioDeviceChoice(chosenIn, "3", {{"1", "builtin"}, {"2", "usb-a"}, {"3", "usb-b"}});
    EXPECT_EQ(choice.key.toStdString(), "usb-b");
    // The key goes before name and order: in the first case "usb-b" has moved to place 2, so "2"
    // is right although the second headset by order is "3". In the third a headset is listed but
    // its key is "usb-a", so it is not taken for the chosen one. Without keys the order decides
    // again and gives "3".
    const Case cases[] = {
        {"the other one plugged in again, now after it", {"Default", "Built-in", head, head},
         {{"1", "builtin"}, {"2", "usb-b"}, {"3", "usb-a"}}, "2", false},
        {"the other one away", {"Default", "Built-in", head}, {{"1", "builtin"}, {"2", "usb-b"}}, "2", false},
        {"it away, the other one there: the default", {"Default", "Built-in", head},
         {{"1", "builtin"}, {"2", "usb-a"}}, "0", true},
        {"a list without the server's names: the order", {"Default", "Built-in", head, head}, {}, "3", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(findAudioDevice(places(c.now), choice, c.keys).toStdString(), c.found.toStdString());
        // Being away is asked separately, since the id "0" would also be the answer for someone
        // who chose to follow the default.
        EXPECT_EQ(isAudioDeviceAway(places(c.now), choice, c.keys), c.away);
    }
}

// A settings file of the test's own.
class StoredAudioDeviceChoiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes gtest skip the test body, so no case runs without its
        // directory.
        ASSERT_TRUE(m_dir.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.path());
        // A QSettings made without arguments finds its file by these two names, so they must be
        // set before a test calls QSettings().
        QCoreApplication::setOrganizationName(QStringLiteral("Brevant"));
        QCoreApplication::setApplicationName(QStringLiteral("Zindle"));
    }

    // Declared before m_settings and so destroyed after it; the directory is removed only once the
    // settings object is gone.
    QTemporaryDir m_dir;
    Settings m_settings;
};

// Settings as earlier builds and other forms stored them, read against one list.
TEST_F(StoredAudioDeviceChoiceTest, EveryStoredFormFindsItsDevice)
{
    struct Case {
        const char *what;
        QVariantMap stored;
        // QString() where the stored values lead to no device, which is a different answer from
        // "0", the default.
        QString found;
    };
    const DeviceList devices = places({"Default", "One", "Two", "Three", head, head});
    // A place alone leaves out the default, so "2" means id "3", and "7" would be id 8 where the
    // last is 5. With a name stored, the place is an id as it stands: 5 holds the headset and is
    // kept, while 2 holds "Two", so the first headset, 4, is taken. A twin counts from 0 among
    // devices of one name, so 1 is the second headset, 5.
    const Case cases[] = {
        {"a place alone counts the devices from 0 without the default",
         {{"speaker", "2"}},
         "3"},
        {"a place alone, the first device", {{"speaker", "0"}}, "1"},
        {"a place alone beyond the list", {{"speaker", "7"}}, QString()},
        {"nothing stored", {}, QString()},
        {"the entry that follows the default", {{"speaker", "0"}, {"speakerName", ""}}, "0"},
        {"a name without twin, its place still holding it", {{"speaker", "5"}, {"speakerName", head}}, "5"},
        {"a name without twin, its place holding another", {{"speaker", "2"}, {"speakerName", head}}, "4"},
        {"a name and twin", {{"speaker", "2"}, {"speakerName", head}, {"speakerTwin", 1}}, "5"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Cases store different sets of keys; without this a name or twin from one case would
        // still be there for the next.
        QSettings().clear();
        for (auto it = c.stored.cbegin(); it != c.stored.cend(); ++it)
            m_settings.setValue(it.key(), it.value());
        EXPECT_EQ(findAudioDevice(devices, storedAudioDeviceChoice(m_settings, QStringLiteral("speaker"))).toStdString(),
                  c.found.toStdString());
    }
}

TEST_F(StoredAudioDeviceChoiceTest, AStoredChoiceReadsBackAsStored)
{
    const DeviceList devices = places({"Default", head, "Built-in", head});
    // The choices are stored over one another without clearing. "1" and "3" bear one name, so the
    // stored form must also keep which of the two was meant.
    for (const QString &id : {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("3")}) {
        SCOPED_TRACE(id.toStdString());
        storeAudioDeviceChoice(m_settings, QStringLiteral("mic"), audioDeviceChoice(devices, id));
        EXPECT_EQ(findAudioDevice(devices, storedAudioDeviceChoice(m_settings, QStringLiteral("mic"))).toStdString(),
                  id.toStdString());
    }
    // With the sound server's names, the twin is found by its own after the two swapped places.
    storeAudioDeviceChoice(m_settings, QStringLiteral("mic"),
                           audioDeviceChoice(devices, "3", {{"1", "usb-a"}, {"2", "builtin"}, {"3", "usb-b"}}));
    // "usb-b" was stored from place 3 and is now at place 1; going by name and order would still
    // give "3".
    EXPECT_EQ(findAudioDevice(devices, storedAudioDeviceChoice(m_settings, QStringLiteral("mic")),
                              {{"1", "usb-b"}, {"2", "builtin"}, {"3", "usb-a"}})
                  .toStdString(),
              "1");
}

} // namespace
