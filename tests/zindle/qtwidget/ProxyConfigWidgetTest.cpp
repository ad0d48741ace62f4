// The proxy settings page against a private settings file.
#include "zindle/common/Settings.h"
#include "zindle/qtwidget/dialogs/ProxyConfigWidget.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// Each test gets its own temporary folder, so it starts without stored values. The page is built
// on demand by open(), after the test has stored whatever the page should find.
class ProxyConfigWidgetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Must come before any QSettings is created, since existing objects keep their old path.
        // The two names below complete the location that a default-constructed QSettings uses.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.path());
        QCoreApplication::setOrganizationName(QStringLiteral("Brevant"));
        QCoreApplication::setApplicationName(QStringLiteral("Zindle"));
    }

    // Looks a widget up by its object name, so renaming one in the page breaks these tests. Asking
    // for QWidget also finds the plain containers that group a proxy's fields.
    template <typename Widget>
    Widget *field(const char *name)
    {
        auto *widget = m_widget->findChild<Widget *>(QLatin1String(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    // The new page is built, and reads the settings, before the old one is destroyed.
    void open() { m_widget = std::make_unique<ProxyConfigWidget>(); }
    // Reads the raw value past the Settings class, which shows what was really written, such as a
    // scrambled password.
    static QVariant stored(const char *key) { return QSettings().value(QLatin1String(key)); }

    // Declared before the page, so the folder is removed only after the page is gone.
    QTemporaryDir m_dir;
    std::unique_ptr<ProxyConfigWidget> m_widget;
};

TEST_F(ProxyConfigWidgetTest, StoredProxyTypeSelectsItsRadioAndSavesInCanonicalForm)
{
    // One stored value, the state the page must show for it and the value written back on saving.
    struct Row {
        const char *stored;
        const char *radio;
        bool httpEnabled;
        bool socksEnabled;
        const char *saved;
    };
    // A null stored value means that the key is absent, which counts as no proxy. Values other
    // than "None" and "Socks5" select HTTP, so both "http" and "whatever" are saved as "Http".
    const Row rows[] = {
        {nullptr, "noProxyRadio", false, false, "None"},
        {"None", "noProxyRadio", false, false, "None"},
        {"Socks5", "socks5Radio", false, true, "Socks5"},
        {"Http", "httpRadio", true, false, "Http"},
        {"http", "httpRadio", true, false, "Http"},
        {"whatever", "httpRadio", true, false, "Http"},
    };
    for (const Row &row : rows) {
        // The previous row saved its own value, which must not leak into this one.
        QSettings().clear();
        if (row.stored)
            Settings::instance()->setValue(QStringLiteral("proxyType"), QLatin1String(row.stored));
        open();
        // A null pointer cannot be made into a std::string, so the absent key gets a label of its
        // own.
        const std::string label = row.stored ? row.stored : "(absent)";
        EXPECT_TRUE(field<QRadioButton>(row.radio)->isChecked()) << label;
        EXPECT_EQ(field<QWidget>("httpWidget")->isEnabled(), row.httpEnabled) << label;
        EXPECT_EQ(field<QWidget>("socks5Widget")->isEnabled(), row.socksEnabled) << label;
        m_widget->saveSettings();
        EXPECT_EQ(stored("proxyType").toString(), QLatin1String(row.saved)) << label;
    }
}

TEST_F(ProxyConfigWidgetTest, DefaultsLoadAndEveryFieldIsSavedWhateverTheProxyType)
{
    open();
    EXPECT_TRUE(field<QRadioButton>("zindleComRadio")->isChecked());
    // The host can be edited only once the own-server radio is chosen.
    EXPECT_FALSE(field<QLineEdit>("serverLineEdit")->isEnabled());
    EXPECT_EQ(field<QSpinBox>("httpPort")->value(), 8080);
    EXPECT_EQ(field<QSpinBox>("socksPort")->value(), 1080);

    // Changing the radio from code is enough to enable the host field; no click is needed.
    field<QRadioButton>("serverRadio")->setChecked(true);
    EXPECT_TRUE(field<QLineEdit>("serverLineEdit")->isEnabled());
    field<QLineEdit>("serverLineEdit")->setText(QStringLiteral("chat.example.org"));
    field<QLineEdit>("httpHostname")->setText(QStringLiteral("proxy.example.org"));
    field<QSpinBox>("httpPort")->setValue(3128);
    field<QLineEdit>("httpUser")->setText(QStringLiteral("hu"));
    field<QLineEdit>("httpPassword")->setText(QStringLiteral("hp"));
    field<QLineEdit>("socksHostname")->setText(QStringLiteral("socks.example.org"));
    field<QSpinBox>("socksPort")->setValue(1081);
    field<QLineEdit>("socksUser")->setText(QStringLiteral("su"));
    field<QLineEdit>("socksPassword")->setText(QStringLiteral("sp"));
    // Turned off after all fields are filled: the values of both proxies must be saved even though
    // neither is in use.
    field<QRadioButton>("noProxyRadio")->click();
    m_widget->saveSettings();

    EXPECT_EQ(stored("zindleComConnection").toBool(), false);
    EXPECT_EQ(stored("zindleServerHost").toString(), QStringLiteral("chat.example.org"));
    EXPECT_EQ(stored("proxyType").toString(), QStringLiteral("None"));
    EXPECT_EQ(stored("httpHostname").toString(), QStringLiteral("proxy.example.org"));
    EXPECT_EQ(stored("httpPort").toInt(), 3128);
    EXPECT_EQ(stored("httpUserName").toString(), QStringLiteral("hu"));
    EXPECT_EQ(stored("socks5Hostname").toString(), QStringLiteral("socks.example.org"));
    EXPECT_EQ(stored("socks5Port").toInt(), 1081);
    EXPECT_EQ(stored("socks5UserName").toString(), QStringLiteral("su"));
    // Passwords are stored scrambled, never as typed.
    EXPECT_NE(stored("httpPassword").toString(), QStringLiteral("hp"));
    // The Settings getters undo the scrambling, so they return what was typed.
    EXPECT_EQ(Settings::instance()->httpPassword(), QStringLiteral("hp"));
    EXPECT_EQ(Settings::instance()->socks5Password(), QStringLiteral("sp"));

    // A fresh page shows what was saved.
    open();
    // Loading is checked apart from saving, so a field written under one key and read from another
    // would show up.
    EXPECT_TRUE(field<QRadioButton>("serverRadio")->isChecked());
    EXPECT_EQ(field<QLineEdit>("serverLineEdit")->text(), QStringLiteral("chat.example.org"));
    EXPECT_EQ(field<QLineEdit>("socksPassword")->text(), QStringLiteral("sp"));
    EXPECT_EQ(field<QSpinBox>("httpPort")->value(), 3128);
}

TEST_F(ProxyConfigWidgetTest, OwnServerWithoutHostShowsThePlaceholder)
{
    Settings::instance()->setValue(QStringLiteral("zindleComConnection"), false);
    open();
    EXPECT_TRUE(field<QRadioButton>("serverRadio")->isChecked());
    EXPECT_TRUE(field<QLineEdit>("serverLineEdit")->isEnabled());
    EXPECT_TRUE(field<QLineEdit>("serverLineEdit")->text().isEmpty());
    // The hint is a placeholder and not text, so the field still counts as empty.
    EXPECT_FALSE(field<QLineEdit>("serverLineEdit")->placeholderText().isEmpty());
}

TEST_F(ProxyConfigWidgetTest, ClearedPasswordsRemoveTheirKeys)
{
    // Stored before open(), so that the page loads them and clearing the fields is a real change.
    Settings::instance()->setHttpPassword(QStringLiteral("old-http"));
    Settings::instance()->setSocks5Password(QStringLiteral("old-socks"));
    open();
    field<QLineEdit>("httpPassword")->clear();
    field<QLineEdit>("socksPassword")->clear();
    m_widget->saveSettings();
    // An empty password removes its key rather than storing an empty value.
    EXPECT_FALSE(QSettings().contains(QStringLiteral("httpPassword")));
    EXPECT_FALSE(QSettings().contains(QStringLiteral("socks5Password")));
}

TEST_F(ProxyConfigWidgetTest, PortsStartAtOne)
{
    open();
    for (const char *name : {"httpPort", "socksPort"}) {
        auto *port = field<QSpinBox>(name);
        // QSpinBox moves a value outside its range to the nearest limit, so 0 becomes the minimum,
        // 1. The maximum of 65535 is the highest port that exists.
        port->setValue(0);
        EXPECT_EQ(port->value(), 1) << name;
        EXPECT_EQ(port->maximum(), 65535) << name;
    }
}

TEST_F(ProxyConfigWidgetTest, RadioClicksEnableOnlyTheChosenProxysFields)
{
    open();
    // Both directions are tried, because choosing one proxy must also disable the fields that the
    // other choice had enabled.
    field<QRadioButton>("socks5Radio")->click();
    EXPECT_TRUE(field<QWidget>("socks5Widget")->isEnabled());
    EXPECT_FALSE(field<QWidget>("httpWidget")->isEnabled());
    field<QRadioButton>("httpRadio")->click();
    EXPECT_FALSE(field<QWidget>("socks5Widget")->isEnabled());
    EXPECT_TRUE(field<QWidget>("httpWidget")->isEnabled());
}

} // namespace
