#include "zindle/canberra/SoundServer.h"

#include <QByteArray>

#include <pulse/context.h>
#include <pulse/mainloop.h>

#include <memory>

namespace {

constexpr char kServerVariable[] = "PULSE_SERVER";

// The address of the server libpulse finds by itself, without spawning one; empty when none runs.
QByteArray runningServer()
{
    const std::unique_ptr<pa_mainloop, decltype(&pa_mainloop_free)> loop(pa_mainloop_new(), pa_mainloop_free);
    const std::unique_ptr<pa_context, decltype(&pa_context_unref)> context(
        pa_context_new(pa_mainloop_get_api(loop.get()), "zindle"), pa_context_unref);
    if (!context || pa_context_connect(context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return {};
    for (;;) {
        const pa_context_state_t state = pa_context_get_state(context.get());
        if (state == PA_CONTEXT_READY) {
            const QByteArray server = pa_context_get_server(context.get());
            pa_context_disconnect(context.get());
            return server;
        }
        if (!PA_CONTEXT_IS_GOOD(state) || pa_mainloop_iterate(loop.get(), 1, nullptr) < 0)
            return {};
    }
}

} // namespace

namespace SoundServer {

bool pin()
{
    if (named())
        return true;
    const QByteArray server = runningServer();
    if (server.isEmpty())
        return false;
    return qputenv(kServerVariable, server);
}

bool named()
{
    return !qEnvironmentVariableIsEmpty(kServerVariable);
}

} // namespace SoundServer
