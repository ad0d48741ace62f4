// Call signalling as the client receives it: a message with a call element (invite, hang-up,
// decline, a refused call) through the one-to-one manager, and the service's answer to a media
// credentials request through the extension that matches it to the request.
#include "tests/fuzz/support/FuzzSupport.h"
#include "tests/fuzz/support/QtApplication.h"

#include "zindle/common/ServerConnection.h"
#include "zindle/common/TolvioExtension.h"
#include "zindle/common/conversations/OneToOneManager.h"

#include <QDomDocument>
#include <QXmppMessage.h>

namespace {

// The one request the client has out: its id and where it went.
const QString requestId = QStringLiteral("call-1");
const QString serviceJid = QStringLiteral("zindle.example");

void readMessage(const QDomElement &element)
{
    QXmppMessage message;
    message.parse(element);
    // The manager asks its connection who the user is and where rooms live; one connection,
    // never signed in, serves every input.
    static ServerConnection *const connection = new ServerConnection;
    OneToOneManager manager(connection);
    int emitted = 0;
    const auto count = [&emitted] { ++emitted; };
    QObject::connect(&manager, &OneToOneManager::ringing, count);
    QObject::connect(&manager, &OneToOneManager::hangingUp, count);
    QObject::connect(&manager, &OneToOneManager::declinedCall, count);
    QObject::connect(&manager, &OneToOneManager::callError, count);
    const bool call = manager.hasCallInvite(message);
    FUZZ_CHECK(emitted <= 1 && (emitted == 0 || call));
}

void readIq(const QDomElement &element)
{
    TolvioExtension extension;
    extension.expectAnswer(requestId, serviceJid);
    int answers = 0;
    QObject::connect(&extension, &TolvioExtension::callInfoReceived, [&answers](const TolvioIq &iq) {
        ++answers;
        iq.appId();
        iq.userId();
        iq.expires();
        iq.scopeId();
        iq.salt();
        iq.signature();
    });
    const bool taken = extension.handleStanza(element);
    FUZZ_CHECK(answers == (taken ? 1 : 0));
    FUZZ_CHECK(!taken || (element.attribute(QStringLiteral("id")) == requestId &&
                          element.attribute(QStringLiteral("from")) == serviceJid &&
                          element.attribute(QStringLiteral("type")) == QLatin1String("result")));
    // Each request is answered once.
    FUZZ_CHECK(!taken || !extension.handleStanza(element));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::ensureQtApplication();
    QDomDocument document;
    if (!document.setContent(QByteArray(reinterpret_cast<const char *>(data), int(size)), true))
        return 0;
    const QDomElement element = document.documentElement();
    if (element.tagName() == QLatin1String("message"))
        readMessage(element);
    else if (element.tagName() == QLatin1String("iq"))
        readIq(element);
    return 0;
}
