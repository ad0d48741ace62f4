// A message text from anyone in a room, rendered for the chat page (also with the hidden rest
// of a long text shown), and a room topic: the markup must stay sound whatever the text holds.
#include "tests/fuzz/support/ChatMarkupChecker.h"
#include "tests/fuzz/support/FuzzSupport.h"
#include "tests/fuzz/support/QtApplication.h"
#include "tests/zindle/conversations/FixedRenderContext.h"
#include "tests/zindle/conversations/ShownHiddenParts.h"

#include "zindle/common/Utils.h"
#include "zindle/common/conversations/MessageParser.h"

#include <QXmppElement.h>

namespace {

void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

QXmppElement systemExtension()
{
    QXmppElement type;
    type.setTagName(QStringLiteral("type"));
    type.setValue(QStringLiteral("system"));
    QXmppElement x;
    x.setTagName(QStringLiteral("x"));
    x.appendChild(type);
    return x;
}

void check(const QString &html)
{
    const QString fault = fuzz::chatMarkupFault(html);
    if (!fault.isEmpty())
        std::fprintf(stderr, "%s\n%s\n", qPrintable(fault), qPrintable(html));
    FUZZ_CHECK(fault.isEmpty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    fuzz::ensureQtApplication();
    static const bool ready = [] {
        qInstallMessageHandler(quiet);
        Utils::initialize();
        return true;
    }();
    (void)ready;
    // The first byte: bit 0 built-in emoticons on, bit 1 a system message, bits 2-3 a command
    // in front of the text (none, /me, /quote, /code). The rest is the text.
    static const char *const commands[] = {"", "/me ", "/quote ", "/code "};
    const QString text = QString::fromUtf8(commands[(data[0] >> 2) & 0x03])
        + QString::fromUtf8(reinterpret_cast<const char *>(data + 1), int(size - 1));

    MessageParser parser(std::make_unique<FixedRenderContext>(data[0] & 0x01));
    QXmppMessage message(QStringLiteral("room@conference.localhost/Bob"), QStringLiteral("1_1@localhost"), text);
    message.setId(QStringLiteral("m1"));
    if (data[0] & 0x02)
        message.setExtensions({systemExtension()});
    const QString html = parser.messageToHtml(message, QString(), nullptr, "2");
    check(html);
    // As the page holds it once the hidden rest of a long text was shown.
    check(withHiddenPartsShown(parser, html));
    check(parser.linkify(text));
    return 0;
}
