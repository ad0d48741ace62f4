#include "tests/support/TestDeadline.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace {

using Clock = std::chrono::steady_clock;

// ctest's limit for one test, for a program run without the build's environment.
constexpr long kDefaultLimitS = 120;

// Taken as the program loads.
const Clock::time_point processStart = Clock::now();

Clock::time_point deadline()
{
    const char* text = std::getenv("ZINDLE_TEST_LIMIT_S");
    const long seconds = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
    const std::chrono::milliseconds limit((seconds > 0 ? seconds : kDefaultLimitS) * 1000);
    return processStart + limit * 3 / 4;
}

} // namespace

int testTimeLeftMs()
{
    static const Clock::time_point end = deadline();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    return static_cast<int>(std::max<long long>(0, left));
}
