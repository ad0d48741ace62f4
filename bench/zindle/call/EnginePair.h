// Two engines on their C interface alone in a one-to-one call through local chat and media
// services of their own: Alice (user 1) and Bob (user 2) join a scope with camera and microphone,
// and each hears of the other's camera.
#pragma once

#include "bench/zindle/call/EngineAlone.h"
#include "tests/zindle/support/InProcessCalls.h"

#include <QString>

#include <optional>

namespace call_bench {

class EnginePair
{
public:
    // Starts the services and the call, waiting up to the time for each camera. Empty, or what
    // went wrong.
    QString start(const QString &scope, int timeoutMs);

    EngineAlone &alice() { return *m_alice; }
    EngineAlone &bob() { return *m_bob; }
    // The sinks of each camera as the other engine shows it.
    const QString &aliceCamera() const { return m_aliceCamera; }
    const QString &bobCamera() const { return m_bobCamera; }

private:
    // Declared first, gone last: the engines leave before the services stop.
    InProcessCallServices m_services;
    std::optional<EngineAlone> m_alice;
    std::optional<EngineAlone> m_bob;
    QString m_aliceCamera;
    QString m_bobCamera;
};

} // namespace call_bench
