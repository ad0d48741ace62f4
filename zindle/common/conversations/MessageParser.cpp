#include "zindle/common/conversations/MessageParser.h"

#include "zindle/common/HtmlEscape.h"
#include "zindle/common/Utils.h"
#include "zindle/common/conversations/ChatMarkup.h"
#include "zindle/common/conversations/FileAttachment.h"
#include "zindle/common/conversations/MarkupSafety.h"
#include "zindle/common/conversations/MessageTextRenderer.h"
#include "zindle/common/conversations/SessionRenderContext.h"
#include "zindle/common/conversations/XhtmlCleaner.h"
#include "zindle/xmpp/ZinMessage.h"

#include <QCoreApplication>
#include <QDebug>
#include <QLocale>
#include <QXmppUtils.h>

#include <algorithm>

namespace {

// Longer texts are monospace and, outside system messages, cut to their start.
constexpr int longTextLimit = 800;
constexpr int longTextKept = 750;
// The hidden rest of a long text comes in parts the page shows one at a time, each of about
// this many characters and, once shown, with at most this many pieces of markup (links,
// mentions, emoticons, ...), the text after them plain: laying out 500 KB at once, a page
// stalled for a second with plain words and for half a minute with a remote user's pieces of
// markup.
constexpr int restPartLength = 8 * 1024;
constexpr int restPartPieces = 100;
// A name that opens a /me or presence line is cut to this many characters; the header's
// name column cuts its own.
constexpr int inlineNameLimit = 32;

QString childValue(const QXmppElement &parent, const QString &tag)
{
    return parent.firstChildElement(tag).value();
}

QString escapedChild(const QXmppElement &parent, const QString &tag)
{
    return htmlEscape(childValue(parent, tag));
}

QString kindClasses(MessageParser::MessageClass cls, const QString &colour)
{
    switch (cls) {
    case MessageParser::MeMessage:
    case MessageParser::InfoMessage:
        return QStringLiteral(" infoBlock");
    case MessageParser::MonospaceMessage:
    case MessageParser::QuoteMessage:
    case MessageParser::CodeMessage:
        return QStringLiteral(" monospace");
    case MessageParser::SystemMessage:
        return QStringLiteral(" systemMessage") + (colour.isEmpty() ? QString() : QLatin1Char(' ') + colour);
    case MessageParser::LinkMessage:
        return QStringLiteral(" linkBlock");
    case MessageParser::FileMessage:
        return QStringLiteral(" fileBlock");
    case MessageParser::NormalMessage:
        break;
    }
    return QString();
}

QString timeText(const QDateTime &time)
{
    const QLocale locale = QLocale::system();
    QString text = locale.toString(time, locale.timeFormat(QLocale::ShortFormat).remove(QStringLiteral(":ss")));
    if (time.date() != QDate::currentDate())
        text = locale.toString(time, QStringLiteral("MMM-dd")) + QLatin1Char(' ') + text;
    return text;
}

// Line feed, carriage return or tab: the text keeps its layout.
bool hasLayoutCharacter(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) {
        return c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\t');
    });
}

// The command and a blank, a tab or a line break after it. Checked by hand: the text may be
// long, and a pattern would look all of it over first.
bool startsWithCommand(const QString &text, QLatin1String command)
{
    static const QString blanks = QStringLiteral(" \t\n\v\f\r");
    return text.size() > command.size() && text.startsWith(command) && blanks.contains(text.at(command.size()));
}

// Where to cut to keep at most `kept` characters: a surrogate pair stays whole in the kept part.
int cutPosition(QStringView text, int kept)
{
    return text.at(kept - 1).isHighSurrogate() ? kept - 1 : kept;
}

// The text cut into parts of about `length` characters, each ending with a blank where there
// is one within the next `length` characters, so that no address or mention is cut. The parts
// are views of the text: a long text is not copied.
QVector<QStringView> textParts(QStringView text, int length)
{
    QVector<QStringView> parts;
    int start = 0;
    while (text.size() - start > length) {
        int end = start + length;
        const int limit = std::min<int>(text.size(), end + length);
        while (end < limit && !text.at(end).isSpace())
            ++end;
        // The blank ends the part; without one the cut keeps surrogate pairs whole.
        end = end < limit ? end + 1 : cutPosition(text, start + length);
        parts << text.mid(start, end - start);
        start = end;
    }
    parts << text.mid(start);
    return parts;
}

// Keeps a long name from filling the line it opens; a surrogate pair stays whole.
QString shortenedName(const QString &name)
{
    if (name.size() <= inlineNameLimit)
        return name;
    return name.left(cutPosition(name, inlineNameLimit)) + QChar(0x2026);
}

} // namespace

struct MessageParser::Parts {
    MessageClass cls = NormalMessage;
    QString name;
    QString inlineName;  // the name as it opens a /me or presence line
    QXmppElement file;
    QXmppElement metadata;
    int kind = 0;
    bool richText = false;
    QString xhtml;
    QString body;  // markup
    QStringView rest;  // plain text of a long text's hidden part (a view of the message text), escaped straight into the block
};

MessageParser::MessageParser(ServerConnection *connection)
    : MessageParser(std::make_unique<SessionRenderContext>(connection))
{
}

MessageParser::MessageParser(std::unique_ptr<MessageRenderContext> context)
    : m_context(std::move(context))
    , m_textRenderer(std::make_unique<MessageTextRenderer>(*m_context))
{
}

MessageParser::~MessageParser() = default;

QString MessageParser::messageToHtml(const QXmppMessage &message, const QString &nick, bool *hasFile,
                                     const QByteArray &senderId) const
{
    const QDateTime time = message.stamp().isValid() ? message.stamp().toLocalTime() : QDateTime::currentDateTime();
    const bool info = ZinMessage(message).zinType() == ZinMessage::Info;
    const QString id = message.id();
    // Every client sets ids on its messages: only the sender tells whose a block is.
    const bool them = senderId != m_context->ownUserId();

    Parts parts;
    const QString name = nick.isEmpty() ? QXmppUtils::jidToResource(message.from()) : nick;
    parts.name = htmlEscape(name);
    parts.inlineName = name.isEmpty() ? QString() : ChatMarkup::isolated(htmlEscape(shortenedName(name)));
    const QXmppElement x = extensionElement(message);
    parts.file = x.firstChildElement(QStringLiteral("file"));
    parts.metadata = x.firstChildElement(QStringLiteral("metadata"));
    parts.kind = linkKind(childValue(parts.metadata, QStringLiteral("type")));
    const bool system = childValue(x, QStringLiteral("type")) == QLatin1String("system");
    // Service-made HTML counts only from the service itself; from anyone else it is text.
    const bool trustedHtml = isSystemHtml(message) && m_context->isServiceSender(message.from());
    parts.richText = hasXhtml(message) && !isSystemHtml(message);
    const QString plain = parts.file.isNull() ? message.body() : childValue(parts.file, QStringLiteral("desc"));

    parts.cls = info ? InfoMessage : NormalMessage;
    if (!parts.metadata.isNull())
        parts.cls = LinkMessage;
    else if (!parts.file.isNull())
        parts.cls = FileMessage;

    if (trustedHtml) {
        parts.body = XhtmlCleaner::clean(plain).value_or(QString());
    } else if (parts.richText) {
        parts.xhtml = message.xhtml();
    } else {
        if (plain.size() > longTextLimit || hasLayoutCharacter(plain))
            parts.cls = MonospaceMessage;
        // The text after its command, as a view: a long text is not copied.
        QStringView shown = plain;
        if (plain.startsWith(QLatin1String("/me ")) || plain.startsWith(QLatin1String("/em "))) {
            parts.cls = MeMessage;
            shown = shown.mid(3);
        } else if (startsWithCommand(plain, QLatin1String("/quote"))) {
            parts.cls = QuoteMessage;
            shown = shown.mid(7);
        } else if (startsWithCommand(plain, QLatin1String("/code"))) {
            parts.cls = CodeMessage;
            shown = shown.mid(6);
        }
        const bool textCase = parts.file.isNull() && (parts.metadata.isNull() || parts.kind == 0);
        if (textCase && !system && shown.size() > longTextLimit) {
            const int cut = cutPosition(shown, longTextKept);
            parts.rest = shown.mid(cut);
            shown.truncate(cut);
        }
        m_textRenderer->renderInto(parts.body, shown, textFeatures(parts.cls, system));
    }

    QString colour;
    if (system) {
        colour = escapedChild(x, QStringLiteral("color"));
        parts.cls = SystemMessage;
    }

    ChatMarkup::BlockStart start;
    start.id = MarkupSafety::attributeToken(id);
    start.infoLine = parts.cls == InfoMessage;
    start.senderId = MarkupSafety::attributeToken(QString::fromUtf8(senderId));
    start.msecs = time.toMSecsSinceEpoch();
    start.mine = !them;
    start.kindClasses = kindClasses(parts.cls, colour);
    const bool nameInText = parts.cls == MeMessage || parts.cls == InfoMessage;
    QString html = ChatMarkup::blockStart(start) + ChatMarkup::headerRow(nameInText ? QString() : parts.name, timeText(time));
    // Room for the cell up front: a long text's escaped rest is then written in place.
    html.reserve(html.size() + parts.body.size() + parts.rest.size() * 5 / 4 + 1024);

    if (!parts.file.isNull()) {
        html += fileCell(parts);
        if (hasFile)
            *hasFile = true;
    } else if (!parts.metadata.isNull() && parts.kind != 0) {
        html += previewCell(parts);
    } else if (parts.richText) {
        const std::optional<QString> cleaned = XhtmlCleaner::clean(parts.xhtml.trimmed());
        if (cleaned)
            html += QStringLiteral("<div>") + *cleaned + QStringLiteral("</div>");
    } else if (!parts.body.isEmpty()) {
        appendTextCell(html, parts);
    }
    html += ChatMarkup::blockEnd();
    if (!Utils::logOptions().stripMessages)
        qDebug() << html;
    return html;
}

MessageTextRenderer::Features MessageParser::textFeatures(MessageClass cls, bool system)
{
    MessageTextRenderer::Features features;
    features.mentions = true;
    if (cls != QuoteMessage && cls != CodeMessage) {
        features.colours = true;
        features.links = true;
        features.emoticons = !system;
        features.lineBreaks = !system;
    }
    return features;
}

void MessageParser::appendTextCell(QString &html, const Parts &parts) const
{
    const bool preformatted = parts.cls == CodeMessage || parts.cls == QuoteMessage;
    QString text = parts.body;
    if (parts.cls == MeMessage || parts.cls == InfoMessage)
        text = parts.inlineName + text;
    html += preformatted ? ChatMarkup::preformatted(text, parts.cls == CodeMessage) : ChatMarkup::textParagraph(text);
    // Marked up when shown (hiddenPartToHtml).
    if (!parts.rest.isEmpty())
        ChatMarkup::appendLongTextExpander(html, parts.cls == CodeMessage, preformatted, textParts(parts.rest, restPartLength),
                                           appendHtmlEscaped);
}

QString MessageParser::hiddenPartToHtml(QStringView escapedPart, bool verbatim) const
{
    // Only a text that is not a system message is cut; a part shows what its class shows.
    MessageTextRenderer::Features features = textFeatures(verbatim ? CodeMessage : NormalMessage, false);
    features.maxPieces = restPartPieces;
    return m_textRenderer->render(htmlUnescape(escapedPart), features);
}

QString MessageParser::fileCell(const Parts &parts) const
{
    const FileAttachment attachment(parts.file);
    const QByteArray extension = fileExtension(attachment.name);
    const QString fileUrl = MarkupSafety::webUrl(attachment.fileUrl);
    if (extension.isEmpty() || fileUrl.isEmpty()) {
        qWarning() << "something is wrong!" << extension << attachment.fileUrl << attachment.thumbUrl << parts.body;
        return QString();
    }
    const QByteArray icon = Utils::fileTypeIcons().value(Utils::fileTypeIconIndex().value(extension, 0));
    const QString size = attachment.sizeValid ? formatFileSize(attachment.size) : QString();
    QString html = ChatMarkup::fileLine(QString::fromLatin1(icon), fileUrl, htmlEscape(attachment.fileName), size);
    const QString thumbUrl = imageUrl(attachment.thumbUrl);
    if (!thumbUrl.isEmpty())
        html += ChatMarkup::fileThumbnail(fileUrl, thumbUrl, extension == "gif");
    return html + ChatMarkup::fileDescription(parts.body);
}

QString MessageParser::previewCell(const Parts &parts) const
{
    const QXmppElement &m = parts.metadata;
    const QString &text = parts.body;
    const QString url = MarkupSafety::webUrl(childValue(m, QStringLiteral("url")));
    switch (parts.kind) {
    case 1:
    case 2: {
        const QString name = escapedChild(m, QStringLiteral("name"));
        const QString screen = escapedChild(m, QStringLiteral("screen_name"));
        QString html = ChatMarkup::twitterPreviewStart(text, url, imageUrl(childValue(m, QStringLiteral("profile_image_url"))));
        if (parts.kind == 2) {
            const int followers = childValue(m, QStringLiteral("followers")).toInt();
            const QString followersText = QCoreApplication::translate("MessageParser", "%n followers",
                                                                      "twitter followers of profile", followers);
            html += ChatMarkup::twitterProfileLine(name, url, screen, followersText);
        } else {
            QDateTime created = QLocale::c().toDateTime(childValue(m, QStringLiteral("created_at")),
                                                        QStringLiteral("ddd MMM dd hh:mm:ss +0000 yyyy"));
            created.setTimeSpec(Qt::UTC);
            const QString date = QLocale::system().toString(created.toLocalTime(), QLocale::ShortFormat);
            html += ChatMarkup::twitterStatusLine(escapedChild(m, QStringLiteral("text")), name, screen, date);
        }
        return html + ChatMarkup::twitterPreviewEnd();
    }
    case 3: {
        const QString image = childValue(m, QStringLiteral("image"));
        return ChatMarkup::imagePreview(text, url, imageUrl(image), fileExtension(image) == "gif");
    }
    case 4: {
        const uint views = childValue(m, QStringLiteral("views")).toUInt();
        return ChatMarkup::videoPreview(text, url, imageUrl(childValue(m, QStringLiteral("thumb"))),
                                        escapedChild(m, QStringLiteral("title")),
                                        QCoreApplication::translate("MessageParser", "%1 views").arg(views),
                                        escapedChild(m, QStringLiteral("author")));
    }
    default:
        return ChatMarkup::pagePreview(text, imageUrl(childValue(m, QStringLiteral("favicon_url"))),
                                       escapedChild(m, QStringLiteral("header_text")),
                                       escapedChild(m, QStringLiteral("desc")));
    }
}

QString MessageParser::imageUrl(const QString &url) const
{
    return MarkupSafety::imageUrl(url, [this](const QString &host) { return m_context->isServiceHost(host); });
}

QString MessageParser::linkify(const QString &text) const
{
    MessageTextRenderer::Features features;
    features.links = true;
    return m_textRenderer->render(text, features);
}

QXmppElement MessageParser::extensionElement(const QXmppMessage &message)
{
    QXmppElement last;
    for (const QXmppElement &element : message.extensions()) {
        if (element.tagName() == QLatin1String("x"))
            last = element;
    }
    return last;
}

bool MessageParser::isSystemHtml(const QXmppMessage &message)
{
    const QXmppElement x = extensionElement(message);
    return childValue(x, QStringLiteral("type")) == QLatin1String("system")
        && childValue(x, QStringLiteral("message_format")) == QLatin1String("html");
}

bool MessageParser::hasXhtml(const QXmppMessage &message)
{
    return !message.xhtml().isEmpty();
}

bool MessageParser::shouldNotify(const QXmppMessage &message)
{
    return childValue(extensionElement(message), QStringLiteral("notify")) != QLatin1String("0");
}

QString MessageParser::formatFileSize(quint32 bytes)
{
    static const char *const units[] = {QT_TRANSLATE_NOOP("MessageParser", " bytes"), QT_TRANSLATE_NOOP("MessageParser", " KB"),
                                        QT_TRANSLATE_NOOP("MessageParser", " MB"), QT_TRANSLATE_NOOP("MessageParser", " GB")};
    float value = bytes;
    size_t unit = 0;
    while (value >= 1024 && unit + 1 < std::size(units)) {
        value /= 1024;
        ++unit;
    }
    return QString().setNum(value, 'f', 1) + QCoreApplication::translate("MessageParser", units[unit]);
}

int MessageParser::linkKind(const QString &type)
{
    static const QHash<QString, int> kinds{{QStringLiteral("twitter_status"), 1},
                                           {QStringLiteral("twitter_user"), 2},
                                           {QStringLiteral("image"), 3},
                                           {QStringLiteral("video"), 4},
                                           {QStringLiteral("link"), 5}};
    return kinds.value(type, 0);
}
