/*
 * Lets pending Qt work finish and samples resident memory until it levels off.
 */
#include "bench/zindle/Resting.h"

#include "bench/common/ResidentMemory.h"

#include <QCoreApplication>
#include <QTest>

#include <chrono>

void settle()
{
    QCoreApplication::processEvents();
    // processEvents leaves deleteLater objects alive, so their deletion is sent here, after events
    // that may queue more.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

double restingResidentMegabytes()
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    QTest::qWait(3000);
    double previous = bench::residentMegabytes();
    while (Clock::now() < deadline) {
        QTest::qWait(1000);
        const double now = bench::residentMegabytes();
        // Growth also ends the wait: 80.0 then 80.3 returns 80.3, while 80.0 then 79.5 samples
        // again.
        if (previous - now < 0.25)
            return now;
        previous = now;
    }
    return bench::residentMegabytes();
}
