/*
 * Brings a call up in strict order, services, engines, joins, cameras, and stops at the first
 * failure, returning its text.
 */
#include "bench/zindle/call/EnginePair.h"

namespace call_bench {

QString EnginePair::start(const QString &scope, int timeoutMs)
{
    const QString failure = m_services.start();
    if (!failure.isEmpty())
        return failure;
    m_alice.emplace(m_services.chat().resolverUrl(), m_services.authorityFile());
    m_bob.emplace(m_services.chat().resolverUrl(), m_services.authorityFile());
    // If Alice fails to join, Bob does not try.
    if (!m_alice->join(m_services.media(), scope, 1) || !m_bob->join(m_services.media(), scope, 2))
        return m_alice->failure() + m_bob->failure();
    // The waits run in turn, so a timeoutMs of 5000 can take 10 seconds.
    m_aliceCamera = m_bob->cameraSinkOf(1, timeoutMs);
    m_bobCamera = m_alice->cameraSinkOf(2, timeoutMs);
    return m_aliceCamera.isEmpty() || m_bobCamera.isEmpty() ? QStringLiteral("a camera was not published") : QString();
}

} // namespace call_bench
