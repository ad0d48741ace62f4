// The real program signs in at start-up with a stored user name and password, trusting the
// local chat service through the extra authority setting.
#include "tests/service/ChatServiceTest.h"
#include "tests/zindle/qtwidget/ZindleProgram.h"

#include <gtest/gtest.h>

namespace {

const QString email = QStringLiteral("alice@example.com");
const QString password = QStringLiteral("alice-demo-pw");

class AutomaticSignInTest : public ChatServiceTest
{
protected:
    // Call this before start(), since the program looks for the stored account as it starts.
    void store(const QString &userName, const QString &storedPassword) { m_home.storeAccount(userName, storedPassword); }

    void start(const QString &authority)
    {
        // A process takes its environment at launch, so the variables are set before start().
        m_program.setVariable(QStringLiteral("ZINDLE_XMPP_PORT"), QString::number(service().port()));
        m_program.setVariable(QStringLiteral("ZINDLE_EXTRA_CA"), authority);
        m_program.start({QStringLiteral("--debug")});
        // A failed assertion here returns from start() only; the test body carries on to its own
        // expectations.
        ASSERT_TRUE(m_program.waitForOutput(QStringLiteral("created widgets"))) << m_program.output().toStdString();
    }

    QString serviceAuthorityFile() { return m_home.writeAuthorityFile(service().caCertificates()); }

    // The program is built from the home, so the home is declared first and is destroyed last.
    ZindleHome m_home;
    ZindleProgram m_program{m_home};
};

TEST_F(AutomaticSignInTest, StoredAccountSignsInAtStartUp)
{
    store(email, password);
    start(serviceAuthorityFile());
    EXPECT_TRUE(m_program.waitForOutput(QStringLiteral("signed in, showing the main window")))
        << m_program.output().toStdString();
}

TEST_F(AutomaticSignInTest, ServiceWithoutTheExtraAuthorityIsNotTrusted)
{
    store(email, password);
    start(QString());
    EXPECT_TRUE(m_program.waitForOutput(QStringLiteral("ssl error, not reconnecting")))
        << m_program.output().toStdString();
    // Checked only after the error line has come; earlier, the window's line could be absent just
    // because the program had not got that far.
    EXPECT_FALSE(m_program.output().contains(QStringLiteral("showing the main window")));
}

TEST_F(AutomaticSignInTest, PasswordWithoutUserNameShowsTheForm)
{
    store(QString(), password);
    start(serviceAuthorityFile());
    // A passing run waits the full two seconds here, as the line must not appear. The check that
    // the program still runs rules out an early exit as the cause of the silence.
    EXPECT_FALSE(m_program.waitForOutput(QStringLiteral("went from state"), 2000));
    EXPECT_TRUE(m_program.isRunning());
}

} // namespace
