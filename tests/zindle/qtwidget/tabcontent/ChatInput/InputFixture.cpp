/*
 * Points XDG_CONFIG_HOME at a temporary directory before Utils::initialize() runs, and sets the
 * spell checking options anew before each test, so changes do not carry over.
 */
#include "tests/zindle/qtwidget/tabcontent/ChatInput/InputFixture.h"

#include "zindle/common/Settings.h"
#include "zindle/common/Utils.h"

void InputFixture::SetUpTestSuite()
{
    static QTemporaryDir configHome;
    qputenv("XDG_CONFIG_HOME", configHome.path().toUtf8());
    Utils::initialize();
}

void InputFixture::SetUp()
{
    Settings *settings = Settings::instance();
    settings->setSpellCheckEnabled(true);
    settings->setSpellCheckLanguage(QStringLiteral("en_US"));
}
