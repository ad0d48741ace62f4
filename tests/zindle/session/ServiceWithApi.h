#pragma once

#include "tests/service/ChatService.h"
#include "tests/support/HttpsStub.h"
#include "tests/zindle/support/SessionFixture.h"
#include "tests/support/TestCa.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

// One chat service for the whole test program whose HTTP API and web host is an HTTPS stub
// (photos and API answers by path), with the accounts of service-directory.json.
class ServiceWithApi : public ::testing::Environment
{
public:
    void SetUp() override;
    void TearDown() override;

    static ServiceWithApi &instance();
    ChatService &service() { return m_service; }
    HttpsStub &stub() { return *m_stub; }
    QString apiHost() const;
    QString caCertificatePath() const { return m_ca->caCertificatePath(); }
    // What a client must trust: the service's authorities and the stub's.
    QList<QSslCertificate> authorities() const;
    QString errorText() const { return m_errorText; }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TestCa> m_ca;
    std::unique_ptr<HttpsStub> m_stub;
    ChatService m_service;
    QString m_errorText;
};

// A test whose sessions use that service and trust both its CA and the stub's.
class ServiceWithApiTest : public ::testing::Test
{
protected:
    void SetUp() override;

    static ChatService &service() { return ServiceWithApi::instance().service(); }
    static HttpsStub &stub() { return ServiceWithApi::instance().stub(); }
    // A new session signed in and loaded with the account of that user name ("alice").
    std::unique_ptr<ServerConnection> signIn(const QString &name);
    static QString jidOf(const QString &userId) { return QStringLiteral("100_%1@localhost").arg(userId); }
    // Bob's client sends the IQ (a forged answer or push) to the session's own full JID;
    // true once the session has handled it.
    bool deliverFromAnotherUser(ServerConnection &session, QXmppIq iq);

    SessionEnvironment m_environment;
};

extern const QString lobbyJid;
extern const QString secretJid;
