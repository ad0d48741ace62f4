#pragma once

#include <functional>

// Runs the action inside an event loop; true when it asked the application to quit within the
// time. A quit ends every running loop at once.
bool asksToQuit(const std::function<void()> &action, int timeoutMs);
