#include "tests/zindle/support/SoundPlaying.h"

#include <QProcess>

bool soundPlays(int waitMs)
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("sink-inputs")});
    return pactl.waitForFinished(waitMs) && pactl.readAllStandardOutput().contains("Corked: no");
}
