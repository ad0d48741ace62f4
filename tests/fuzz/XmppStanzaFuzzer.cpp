// Elements as the XMPP stream receives them: passed through the client as the stream does
// (so the service's roster, room, discovery, host and stream-error readers see them), then
// read by the service's stanza, invitation, start-up and emoticon readers.
#include "tests/fuzz/support/FuzzSupport.h"
#include "tests/fuzz/support/QtApplication.h"

#include "zindle/common/Emoticon.h"
#include "zindle/common/RoomInvitation.h"
#include "zindle/common/StartupResult.h"
#include "zindle/xmpp/ZinDiscoveryIq.h"
#include "zindle/xmpp/ZinMessage.h"
#include "zindle/xmpp/ZinMucManager.h"
#include "zindle/xmpp/ZinPresence.h"
#include "zindle/xmpp/ZinXmppClient.h"

#include <QDomDocument>
#include <QXmppOutgoingClient.h>

namespace {

// A room known to the client, so presences and messages from it reach the room reader.
const QString roomJid = QStringLiteral("room@conference.zindle.example");

ZinXmppClient &client()
{
    static ZinXmppClient *const client = [] {
        fuzz::ensureQtApplication();
        auto *made = new ZinXmppClient;
        made->zinMucManager()->addRoom(roomJid);
        return made;
    }();
    return *client;
}

bool isHtmlSafe(const QString &text)
{
    return !text.contains(QLatin1Char('<')) && !text.contains(QLatin1Char('>')) && !text.contains(QLatin1Char('"'));
}

void readMessage(const QDomElement &element)
{
    QXmppMessage message;
    message.parse(element);
    const ZinMessage zinMessage(message);
    zinMessage.type();
    zinMessage.zinStamp();
    zinMessage.fromJid();
    zinMessage.guestUrlStatusChange();
    zinMessage.guestUrl();
    RoomInvitation::fromMessage(message);
}

void readPresence(const QDomElement &element)
{
    QXmppPresence presence;
    presence.parse(element);
    const ZinPresence zinPresence(presence);
    zinPresence.osVer();
    zinPresence.idleSince();
    zinPresence.client();
}

void readIq(const QDomElement &element)
{
    ZinDiscoveryIq iq;
    iq.parse(element);
    for (const ZinDiscoveryItem &item : iq.items()) {
        item.privacy();
        item.lastActive();
        item.participantCount();
    }
    const QDomElement query = element.firstChildElement(QStringLiteral("query"));
    StartupResult::fromElement(query);
    for (QDomElement child = query.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        const Emoticon emoticon = Emoticon::fromElement(child);
        FUZZ_CHECK(isHtmlSafe(emoticon.path) && isHtmlSafe(emoticon.shortcut));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    QDomDocument document;
    // With namespaces, as the XMPP stream builds its elements.
    if (!document.setContent(QByteArray(reinterpret_cast<const char *>(data), int(size)), true))
        return 0;
    const QDomElement element = document.documentElement();

    auto *stream = client().findChild<QXmppOutgoingClient *>(QString(), Qt::FindDirectChildrenOnly);
    bool handled = false;
    emit stream->elementReceived(element, handled);

    if (element.tagName() == QLatin1String("message"))
        readMessage(element);
    else if (element.tagName() == QLatin1String("presence"))
        readPresence(element);
    else if (element.tagName() == QLatin1String("iq"))
        readIq(element);
    return 0;
}
