/*
 * Brings up both ends of a conversation in a fixed order and sends control commands through
 * Alice's session. Each step in open() needs the one before it, so the first failure ends it and
 * leaves later members unset.
 */
#include "tests/zindle/qtwidget/tabcontent/OneToOnePage.h"

#include "zindle/common/conversations/OneToOne.h"

const QString aliceJid = QStringLiteral("100_1@localhost");
const QString bobJid = QStringLiteral("100_2@localhost");

OneToOnePage::OneToOnePage(const ChatService &service)
    : m_service(service)
{
    // The port and certificates are set before open() makes any session.
    environment.setServicePort(service.port());
    environment.trustOnly(service.caCertificates());
}

bool OneToOnePage::open()
{
    bob = std::make_unique<XmppTestClient>(m_service, QStringLiteral("bob@example.com"), QStringLiteral("bob-demo-pw"));
    if (!bob->connectAndWait())
        return false;
    session = SessionEnvironment::makeSession();
    if (!signInAndLoad(*session, aliceEmail, alicePassword))
        return false;
    conversation = session->startOneToOne(bobJid);
    if (!waitUntil([this] { return conversation->initialBacklogDone(); }))
        return false;
    page = std::make_unique<ChatPageDriver>();
    page->show(conversation);
    return page->waitForPage();
}

// An answer is recognised by the id of the request alone; its type is not checked, so true means
// answered, not accepted.
bool OneToOnePage::controlSession(const QString &commandXml)
{
    const RawIq iq = testControl(QStringLiteral("localhost"), commandXml);
    bool answered = false;
    QObject::connect(session.get(), &ServerConnection::iqReceived, session.get(),
                     [&answered, id = iq.id()](const QXmppIq &reply) { answered |= reply.id() == id; });
    session->sendPacket(iq);
    return waitUntil([&] { return answered; });
}
