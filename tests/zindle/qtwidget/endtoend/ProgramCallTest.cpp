#include "tests/zindle/qtwidget/endtoend/ProgramCallTest.h"

#include "tests/zindle/qtwidget/endtoend/ScreenPictures.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

void ProgramCallTest::SetUp()
{
    const QString failure = services.start();
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
}

void ProgramCallTest::TearDown()
{
    ScreenPictures::keep(QGuiApplication::primaryScreen()->grabWindow(0).toImage(),
                         m_outputPrefix + QStringLiteral("display"));
    // All stop before any output is kept: a program's output is complete once it has ended.
    for (const Participant &participant : participants())
        participant.client->stop();
    for (const Participant &participant : participants())
        participant.client->keepOutput(m_outputPrefix + participant.name);
}
