// The settings dialog's server preferences reach the local chat service's HTTP API, and before
// the dialog writes the language, the font and the proxy.
#include "tests/support/Multipart.h"
#include "tests/zindle/session/ServiceWithApi.h"
#include "zindle/common/Settings.h"
#include "zindle/common/ZinHttpApi.h"
#include "zindle/qtwidget/dialogs/SettingsDialog.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTest>

namespace {

// The session's own API client, noting which local keys existed when the preferences were
// handed to it.
class KeyNotingHttpApi : public ZinHttpApi
{
public:
    explicit KeyNotingHttpApi(ServerConnection *session) : ZinHttpApi(session) {}

    void savePreferences(const QVariantMap &preferences) override
    {
        // The keys are read before the call is passed on, so they show the local settings at the
        // moment the dialog hands over the preferences.
        keysAtSave = QSettings().allKeys();
        ZinHttpApi::savePreferences(preferences);
    }

    // Empty until the first save, so a missing key proves nothing by itself; the posted form
    // checked later shows that a save took place.
    QStringList keysAtSave;
};

class ServerPreferencesTest : public ServiceWithApiTest
{
protected:
    // The preference map of the last form the user posted to the save request.
    static QJsonObject postedPreferences(const QByteArray &userId)
    {
        // Scans all recorded requests again on each poll, for up to ten seconds. A later matching
        // form overwrites an earlier one, and a timeout gives an empty object.
        QJsonObject posted;
        (void)QTest::qWaitFor([&] {
            for (const RecordedRequest &request : stub().requests()) {
                if (request.path != QLatin1String("/api/save_preferences"))
                    continue;
                QJsonObject json;
                bool fromUser = false;
                // The user id and the JSON may come in either order, so both are gathered from all
                // parts before the form is accepted or ignored.
                for (const MultipartPart &part : parseMultipart(request.header("Content-Type"), request.body)) {
                    const QByteArray disposition = part.header("Content-Disposition");
                    fromUser = fromUser || (disposition.contains("name=\"user_id\"") && part.body == userId);
                    if (disposition.contains("name=\"json\""))
                        json = QJsonDocument::fromJson(part.body).object();
                }
                if (fromUser)
                    posted = json;
            }
            return !posted.isEmpty();
        }, 10000);
        return posted;
    }
};

TEST_F(ServerPreferencesTest, CheckBoxesReachTheServiceUnderTheirInvertedAndCrossedNames)
{
    // The session's private settings file holds only the service's address so far.
    auto alice = signIn(QStringLiteral("alice"));
    ASSERT_TRUE(alice);
    KeyNotingHttpApi api(alice.get());
    api.setUserId("1");
    api.setGroupId("100");
    api.setApiHost(ServiceWithApi::instance().apiHost());
    Settings::instance()->setHttpApi(&api);

    QPointer<SettingsDialog> dialog = new SettingsDialog(nullptr);
    auto check = [&](const char *name) { return dialog->findChild<QCheckBox *>(QLatin1String(name)); };
    EXPECT_TRUE(check("joinMessagesCheck")->isChecked()) << "no hidePresenceMessages: shown";
    // The box says "show" while the stored preference says "hide", so unchecking it must post
    // hidePresenceMessages as true.
    check("joinMessagesCheck")->setChecked(false);
    check("textEmoticonsCheck")->setChecked(true);
    check("openRoomCheck")->setChecked(true);
    // Off here while pmCheck is on, so mixing up notifyForPrivateRoom and notifyForPrivate would
    // show in the posted values.
    check("privateRoomCheck")->setChecked(false);
    check("mentionedCheck")->setChecked(true);
    check("pmCheck")->setChecked(true);
    auto *fontSize = dialog->findChild<QDoubleSpinBox *>(QStringLiteral("fontSpinBox"));
    // Set relative to the current size, so the test does not depend on a particular default.
    fontSize->setValue(fontSize->value() + 2);
    dialog->accept();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dialog.isNull());

    for (const char *key : {"spellCheckLanguage", "fontFamily", "proxyType"}) {
        EXPECT_FALSE(api.keysAtSave.contains(QLatin1String(key))) << key << " written before the preferences";
        EXPECT_TRUE(QSettings().contains(QLatin1String(key))) << key;
    }

    QJsonObject posted = postedPreferences("1");
    // This test does not set autoJoin, so it is left out; the comparison is exact for the rest,
    // and an extra or missing key fails it.
    posted.remove(QStringLiteral("autoJoin"));
    EXPECT_EQ(posted, QJsonObject({{"hidePresenceMessages", true},
                                   {"enableEmoticons", true},
                                   {"notifyForRoom", true},
                                   {"notifyForPrivateRoom", false},
                                   {"notifyForTag", true},
                                   {"notifyForPrivate", true}}))
        << QJsonDocument(posted).toJson().toStdString();
    // The settings hold a pointer to the local api object, so the session's own client is put back
    // before api goes out of scope. The checks since the swap are EXPECT ones, which let a failing
    // test still get here.
    Settings::instance()->setHttpApi(alice->httpApi());
}

} // namespace
