#include "zindle/common/XmppLogSink.h"

#include <QRegularExpression>

Q_LOGGING_CATEGORY(xmppLog, "x")

namespace {

const QString redacted = QStringLiteral("[redacted]");
const QLatin1String saslNamespace("urn:ietf:params:xml:ns:xmpp-sasl");

// An element whose contents are a secret; a namespace, when given, must be the one its xmlns
// attribute declares.
struct SecretElement
{
    QLatin1String name;
    QLatin1String requiredNamespace;
};

// SASL elements carry the PLAIN password, SCRAM proofs and signatures; token is the service's API
// token (auth answer and start-up result); password and digest are legacy or registration passwords;
// salt and signature sign the media credentials of a call.
const SecretElement secretElements[] = {
    {QLatin1String("auth"), saslNamespace},
    {QLatin1String("response"), saslNamespace},
    {QLatin1String("challenge"), saslNamespace},
    {QLatin1String("success"), saslNamespace},
    {QLatin1String("token"), QLatin1String()},
    {QLatin1String("password"), QLatin1String()},
    {QLatin1String("digest"), QLatin1String()},
    {QLatin1String("salt"), QLatin1String()},
    {QLatin1String("signature"), QLatin1String()},
};

// A body may span lines: "." must take line breaks too, or the rest of the body stays.
const QRegularExpression messageContents(QStringLiteral("<message ([^>]*)>(.*)</message>"),
                                         QRegularExpression::DotMatchesEverythingOption);

bool isXmlSpace(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r');
}

void skipSpaces(const QStringRef &text, int &position)
{
    while (position < text.size() && isXmlSpace(text.at(position)))
        ++position;
}

// The value of the xmlns attribute among the attributes of a start tag, or a null reference.
// Text inside other attributes' quoted values is never taken for an attribute.
QStringRef defaultNamespace(const QStringRef &attributes)
{
    int position = 0;
    while (position < attributes.size()) {
        skipSpaces(attributes, position);
        const int nameStart = position;
        while (position < attributes.size() && attributes.at(position) != QLatin1Char('=')
               && !isXmlSpace(attributes.at(position)))
            ++position;
        const QStringRef name = attributes.mid(nameStart, position - nameStart);
        skipSpaces(attributes, position);
        if (position >= attributes.size() || attributes.at(position) != QLatin1Char('='))
            continue;
        ++position;
        skipSpaces(attributes, position);
        if (position >= attributes.size())
            break;
        const QChar quote = attributes.at(position);
        if (quote != QLatin1Char('\'') && quote != QLatin1Char('"'))
            continue;
        const int valueEnd = attributes.indexOf(quote, position + 1);
        if (valueEnd < 0)
            break;
        if (name == QLatin1String("xmlns"))
            return attributes.mid(position + 1, valueEnd - position - 1);
        position = valueEnd + 1;
    }
    return QStringRef();
}

// The secret element whose name starts the tag at the position (just after its "<"), if any.
const SecretElement *secretElementNamedAt(const QString &text, int position)
{
    for (const SecretElement &element : secretElements) {
        const int nameEnd = position + element.name.size();
        if (nameEnd < text.size() && text.midRef(position, element.name.size()) == element.name
            && (isXmlSpace(text.at(nameEnd)) || text.at(nameEnd) == QLatin1Char('/')
                || text.at(nameEnd) == QLatin1Char('>')))
            return &element;
    }
    return nullptr;
}

// CDATA sections and comments hold text, not elements: the position after the one that starts
// at the position (the end of the text when it is not closed), or -1 when none starts there.
int textSectionEnd(const QString &text, int position)
{
    static const struct {
        QLatin1String start;
        QLatin1String end;
    } sections[] = {
        {QLatin1String("<![CDATA["), QLatin1String("]]>")},
        {QLatin1String("<!--"), QLatin1String("-->")},
    };
    for (const auto &section : sections) {
        if (text.midRef(position, section.start.size()) == section.start) {
            const int end = text.indexOf(section.end, position + section.start.size());
            return end < 0 ? text.size() : end + section.end.size();
        }
    }
    return -1;
}

// Where the end tag of the element starts, searching from the position; the end of the text
// when it has none (a cut-off secret is still a secret).
int endTagStart(const QString &text, QLatin1String name, int from)
{
    const QString opening = QLatin1String("</") + name;
    for (int found = text.indexOf(opening, from); found >= 0; found = text.indexOf(opening, from)) {
        int position = found + opening.size();
        skipSpaces(QStringRef(&text), position);
        if (position < text.size() && text.at(position) == QLatin1Char('>'))
            return found;
        from = position;
    }
    return text.size();
}

} // namespace

namespace XmppLogSink {

QString typeName(QXmppLogger::MessageType type)
{
    switch (type) {
    case QXmppLogger::DebugMessage: return QStringLiteral("Debug");
    case QXmppLogger::InformationMessage: return QStringLiteral("Info");
    case QXmppLogger::WarningMessage: return QStringLiteral("Warning");
    case QXmppLogger::ReceivedMessage: return QStringLiteral("Received");
    case QXmppLogger::SentMessage: return QStringLiteral("Sent");
    case QXmppLogger::NoMessage:
    case QXmppLogger::AnyMessage: return QStringLiteral("?");
    }
    return QString();
}

// One pass over the text: every character is looked at a bounded number of times, so a peer
// cannot make the main thread backtrack over a large stanza.
QString redactSecrets(const QString &text)
{
    QString result;
    int copied = 0; // the text before this position is in the result
    for (int open = text.indexOf(QLatin1Char('<')); open >= 0;) {
        const SecretElement *element = secretElementNamedAt(text, open + 1);
        const int sectionEnd = textSectionEnd(text, open);
        int next = sectionEnd >= 0 ? sectionEnd : open + 1;
        if (element) {
            const int tagEnd = text.indexOf(QLatin1Char('>'), open);
            if (tagEnd < 0)
                break;
            const int attributesStart = open + 1 + element->name.size();
            const QStringRef attributes = text.midRef(attributesStart, tagEnd - attributesStart);
            const bool hasContents = !attributes.endsWith(QLatin1Char('/'));
            const bool inNamespace = element->requiredNamespace.isEmpty()
                || defaultNamespace(attributes) == element->requiredNamespace;
            next = tagEnd + 1;
            if (hasContents && inNamespace) {
                result += text.midRef(copied, next - copied);
                result += redacted;
                next = endTagStart(text, element->name, next);
                copied = next;
            }
        }
        open = text.indexOf(QLatin1Char('<'), next);
    }
    if (copied == 0)
        return text;
    result += text.midRef(copied);
    return result;
}

QString loggedText(const QString &text, const LogOptions &options)
{
    if (options.destination == LogOptions::NoLog)
        return QString();
    if (!options.verbose && text.startsWith(QLatin1String("<presence")))
        return QString();
    QString result = redactSecrets(text);
    if (options.stripMessages)
        result.replace(messageContents, QStringLiteral("<message \\1 />"));
    return result;
}

void log(QXmppLogger::MessageType type, const QString &text, const LogOptions &options)
{
    if (!xmppLog().isDebugEnabled())
        return;
    const QString line = loggedText(text, options);
    if (line.isNull())
        return;
    qCDebug(xmppLog) << QStringLiteral("[%1]:").arg(typeName(type)) << line;
}

} // namespace XmppLogSink
