/*
 * Matches incoming IQs to the requests registered here and uses up each request as it is answered.
 * Both takeResult overloads reduce their IQ to id, sender and type and pass these to take, which
 * drops expired requests before takeRequest looks for a match. Requests with an id sit in a hash,
 * those without one in a list in the order they were added, and deadlines of both are set and
 * checked by the same m_clock.
 */
#include "zindle/xmpp/PendingIqs.h"

#include <QDomElement>
#include <QXmppClient.h>
#include <QXmppIq.h>
#include <QtDebug>

#include <algorithm>

namespace {
// Gives the spelling of the IQ's type attribute, so that take can compare parsed IQs and DOM
// elements alike.
QString typeName(QXmppIq::Type type)
{
    switch (type) {
    case QXmppIq::Error:
        return QStringLiteral("error");
    case QXmppIq::Get:
        return QStringLiteral("get");
    case QXmppIq::Set:
        return QStringLiteral("set");
    case QXmppIq::Result:
        return QStringLiteral("result");
    }
    return QString();
}
} // namespace

PendingIqs::PendingIqs(std::chrono::milliseconds timeout, Clock clock)
    : m_timeout(timeout)
    , m_clock(std::move(clock))
{
}

PendingIqs::~PendingIqs()
{
    // The connection belongs to the client and its lambda captures this, so a client that lives
    // longer would otherwise call into a destroyed object.
    QObject::disconnect(m_clientConnection);
}

void PendingIqs::followConnectionOf(QXmppClient *client)
{
    QObject::disconnect(m_clientConnection);
    m_clientConnection = QObject::connect(client, &QXmppClient::stateChanged, client, [this](QXmppClient::State state) {
        // Connecting counts as not connected too, so a new attempt also clears the requests.
        if (state != QXmppClient::ConnectedState)
            clear();
    });
}

void PendingIqs::add(const QString &id, const QStringList &acceptedSenders)
{
    dropExpired();
    m_requests.insert(id, {acceptedSenders, m_clock() + m_timeout});
}

void PendingIqs::addWithoutId(const QStringList &acceptedSenders)
{
    dropExpired();
    m_requestsWithoutId.append({acceptedSenders, m_clock() + m_timeout});
}

bool PendingIqs::takeResult(const QXmppIq &iq, const char *what)
{
    return take(iq.id(), iq.from(), typeName(iq.type()), what);
}

bool PendingIqs::takeResult(const QDomElement &iq, const char *what)
{
    return take(iq.attribute(QStringLiteral("id")), iq.attribute(QStringLiteral("from")),
                iq.attribute(QStringLiteral("type")), what);
}

bool PendingIqs::take(const QString &id, const QString &from, const QString &type, const char *what)
{
    // Requests of others are no answers, whatever their id.
    if (type != QLatin1String("result") && type != QLatin1String("error"))
        return false;
    dropExpired();
    // The request is removed before the type is examined, which is how an error ends it as well.
    if (!takeRequest(id, from)) {
        qWarning() << "ignoring" << what << "answer that answers no request of ours, id" << id << "from" << from;
        return false;
    }
    if (type != QLatin1String("result")) {
        qWarning() << "ignoring" << what << "answer of type" << type << "from" << from;
        return false;
    }
    return true;
}

bool PendingIqs::takeRequest(const QString &id, const QString &from)
{
    // A known id from the wrong sender leaves its request pending, and the search goes on among
    // the requests without id.
    const auto pending = m_requests.constFind(id);
    if (pending != m_requests.constEnd() && pending->acceptedSenders.contains(from)) {
        m_requests.erase(pending);
        return true;
    }
    for (auto request = m_requestsWithoutId.begin(); request != m_requestsWithoutId.end(); ++request) {
        if (request->acceptedSenders.contains(from)) {
            m_requestsWithoutId.erase(request);
            return true;
        }
    }
    return false;
}

void PendingIqs::dropExpired()
{
    const auto now = m_clock();
    m_requestsWithoutId.erase(std::remove_if(m_requestsWithoutId.begin(), m_requestsWithoutId.end(),
                                             [now](const Request &request) { return request.deadline <= now; }),
                              m_requestsWithoutId.end());
    for (auto request = m_requests.begin(); request != m_requests.end();) {
        // A deadline equal to now has expired: with a 60 s time-out, a request added at 0 s is
        // gone at 60 s.
        if (request->deadline <= now) {
            qDebug() << "request" << request.key() << "got no answer in time";
            request = m_requests.erase(request);
        } else {
            ++request;
        }
    }
}
