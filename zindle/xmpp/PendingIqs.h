// The IQ requests still waiting for their answer, each with the senders its answer may come
// from: an answer counts only when it carries a pending id and comes from one of them.
// A request that stays unanswered is forgotten after the time-out, and every request is
// forgotten when the connection it went out on ends or a new one starts.
#pragma once

#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

class QDomElement;
class QXmppClient;
class QXmppIq;

class PendingIqs
{
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::milliseconds defaultTimeout = std::chrono::seconds(60);

    explicit PendingIqs(std::chrono::milliseconds timeout = defaultTimeout, Clock clock = &std::chrono::steady_clock::now);
    ~PendingIqs();
    PendingIqs(const PendingIqs &) = delete;
    PendingIqs &operator=(const PendingIqs &) = delete;

    void setTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }
    // Answers come only on the stream their request went out on: forget every request when
    // that client's connection ends or a new one starts.
    void followConnectionOf(QXmppClient *client);

    void add(const QString &id, const QStringList &acceptedSenders);
    // A request the library sent on its own, keeping its id: the first answer from an accepted
    // sender that answers no request added with its id counts for it.
    void addWithoutId(const QStringList &acceptedSenders);
    // True when the IQ is a result to a pending request from an accepted sender. A result or
    // an error from an accepted sender ends the request; other answers are logged and left,
    // IQs of type get or set are no answers.
    bool takeResult(const QXmppIq &iq, const char *what);
    bool takeResult(const QDomElement &iq, const char *what);
    // Requests held; expired ones go at the next add or answer.
    int size() const { return m_requests.size() + m_requestsWithoutId.size(); }
    void clear()
    {
        m_requests.clear();
        m_requestsWithoutId.clear();
    }

private:
    struct Request {
        QStringList acceptedSenders;
        std::chrono::steady_clock::time_point deadline;
    };

    bool take(const QString &id, const QString &from, const QString &type, const char *what);
    bool takeRequest(const QString &id, const QString &from);
    void dropExpired();

    std::chrono::milliseconds m_timeout;
    Clock m_clock;
    QHash<QString, Request> m_requests;
    QList<Request> m_requestsWithoutId;
    QMetaObject::Connection m_clientConnection;
};
