#pragma once

namespace tlv::utils {

// Marks the current thread as inside a host's render callback for as long as it lives, as the
// engine's video sinks call them; scopes nest.
class RenderCallbackScope {
public:
    RenderCallbackScope();
    ~RenderCallbackScope();

    RenderCallbackScope(const RenderCallbackScope&) = delete;
    RenderCallbackScope& operator=(const RenderCallbackScope&) = delete;

    // Whether the current thread is inside one, of any sink.
    static bool active();
};

}  // namespace tlv::utils
