#pragma once

#include <functional>
#include <string>

#include "tlv_sdk/include/tlv_api.h"

// A host that destroys its window at a random moment while the engine draws into it, as a host
// closing a video window does, on a display of its own (DISPLAY).
namespace tlv::test {

// When a host sets its own X error handler, around the engine's first draw.
enum class HostHandler { KeptFromBeforeTheFirstDraw, SetAfterTheFirstDraw, XlibDefaultBackAfterTheFirstDraw };
// Runs `host` with each handler in a process of its own, which fails the test with what `host`
// answers unless that is empty, and fails it too when the process ends otherwise.
void runAHostPerHandler(const std::function<std::string(HostHandler)>& host);

// Draws through `draw` with a rectangle renderer and a window-mode one into windows of the sizes
// that once leaked the engine's errors and a common one, each destroyed in the middle of the draws,
// several rounds a size. What went wrong, empty when nothing did: an error of the engine's that
// reached the host's handler, a host error that did not, or a draw after the window was gone that
// answered true. With Xlib's default handler an error of the engine's ends the process.
std::string drawIntoWindowsThatDie(const std::function<bool(const TLVDrawRequest&)>& draw, int rectangleRenderer,
                                   int windowModeRenderer, HostHandler handler);

}  // namespace tlv::test
