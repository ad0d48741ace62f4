// A stand-in test process for ProcessGuardTest: starts a server directly and one through a
// script that leaves it running in the background (as the chat service's start script does),
// prints "servers <pid> <pid>" and waits to be killed. With "fork" it first forks a child
// without exec that outlives it (as a library's helper stuck before its exec would), and
// prints "forked <pid>" before.
#include "tests/support/GuardedProcess.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>
#include <unistd.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    GuardedProcess direct;
    direct.start(QStringLiteral("sleep"), {QStringLiteral("600")});
    GuardedProcess script;
    script.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("sleep 600 >/dev/null 2>&1 & echo $!")});
    if (!direct.waitForStarted(60000) || !script.waitForFinished(60000))
        return 1;
    if (argc > 1 && std::strcmp(argv[1], "fork") == 0) {
        const pid_t child = ::fork();
        if (child == 0) {
            // Ends by itself should the test fail to end it.
            ::alarm(600);
            for (;;)
                ::pause();
        }
        std::printf("forked %d\n", child);
    }
    const QByteArray background = script.readAllStandardOutput().trimmed();
    std::printf("servers %lld %s\n", direct.processId(), background.constData());
    std::fflush(stdout);
    for (;;)
        ::pause();
}
