/*
 * Keeps each settings dialog test in its own temporary directory: SetUp points QSettings and
 * XDG_CONFIG_HOME there, and the helpers open the dialog, close it, and read or write keys beside
 * it. The short-lived QSettings objects find the file through the organization and application
 * names, so SetUp must run before them.
 */
#include "tests/zindle/qtwidget/dialogs/SettingsDialogFixture.h"

#include <QCoreApplication>
#include <QEvent>
#include <QSettings>

void SettingsDialogFixture::SetUp()
{
    ASSERT_TRUE(m_dir.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.filePath(QStringLiteral("settings")));
    qputenv("XDG_CONFIG_HOME", m_dir.filePath(QStringLiteral("config")).toUtf8());
    QCoreApplication::setOrganizationName(QStringLiteral("Brevant"));
    QCoreApplication::setApplicationName(QStringLiteral("Zindle"));
}

void SettingsDialogFixture::TearDown()
{
    // Null after accept or reject, since QPointer clears itself, and deleting null does nothing.
    delete m_dialog;
}

void SettingsDialogFixture::open(MediaDeviceController *controller)
{
    m_dialog = new SettingsDialog(controller);
}

void SettingsDialogFixture::accept()
{
    m_dialog->accept();
    // A deferred deletion waits for an event loop, which no test runs here, so it is delivered by
    // hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(m_dialog.isNull()) << "the dialog deletes itself after OK";
}

void SettingsDialogFixture::reject()
{
    m_dialog->reject();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(m_dialog.isNull()) << "the dialog deletes itself after Cancel";
}

QVariant SettingsDialogFixture::stored(const char *key)
{
    return QSettings().value(QLatin1String(key));
}

void SettingsDialogFixture::store(const char *key, const QVariant &value)
{
    QSettings().setValue(QLatin1String(key), value);
}

bool SettingsDialogFixture::contains(const char *key)
{
    return QSettings().contains(QLatin1String(key));
}
