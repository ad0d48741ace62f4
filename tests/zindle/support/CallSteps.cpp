#include "tests/zindle/support/CallSteps.h"

#include "tests/support/TestDeadline.h"
#include "zindle/common/TolvioController.h"

CallSteps::CallSteps()
{
    m_clock.start();
}

void CallSteps::listenTo(const QString &who, TolvioController *controller)
{
    connect(controller, &TolvioController::callInfo, this, [this, who](const QString &, const QString &scope) {
        reached(who + QStringLiteral(": credentials for ") + scope);
    });
    connect(controller, &TolvioController::callPlaced, this, [this, who](const QString &, const QString &scope) {
        reached(who + QStringLiteral(": joined ") + scope);
    });
    connect(controller, &TolvioController::errorConnecting, this, [this, who](const QString &message) {
        reached(who + QStringLiteral(": join failed: ") + message);
    });
}

void CallSteps::reached(const QString &step)
{
    const qint64 now = m_clock.elapsed();
    m_steps << QStringLiteral("  %1 ms (+%2): %3").arg(now).arg(now - m_lastMs).arg(step);
    m_lastMs = now;
}

std::string CallSteps::text() const
{
    const qint64 now = m_clock.elapsed();
    return QStringLiteral("steps:\n%1\n  %2 ms (+%3): now, %4 ms left of the program's time\n")
        .arg(m_steps.join(QLatin1Char('\n')))
        .arg(now)
        .arg(now - m_lastMs)
        .arg(testTimeLeftMs())
        .toStdString();
}
