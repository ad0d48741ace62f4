// Renders one XMPP message of a conversation into its HTML block of the chat page (markup in
// ChatMarkup). One per session; not a QObject.
#pragma once

#include "zindle/common/conversations/MessageRenderContext.h"
#include "zindle/common/conversations/MessageTextRenderer.h"

#include <QByteArray>
#include <QString>
#include <QXmppElement.h>
#include <QXmppMessage.h>

#include <memory>

class ServerConnection;

class MessageParser
{
public:
    enum MessageClass {
        NormalMessage = 0,
        MeMessage = 1,
        MonospaceMessage = 2,
        QuoteMessage = 3,
        SystemMessage = 4,
        LinkMessage = 5,
        FileMessage = 6,
        CodeMessage = 7,
        InfoMessage = 8,
    };

    explicit MessageParser(ServerConnection *connection);
    explicit MessageParser(std::unique_ptr<MessageRenderContext> context);
    ~MessageParser();

    // nick: the name shown; empty shows the resource of the sender's JID. hasFile is set when
    // the message carries a file. senderId: the sender's user id, empty for info lines.
    QString messageToHtml(const QXmppMessage &message, const QString &nick, bool *hasFile = nullptr,
                          const QByteArray &senderId = QByteArray()) const;
    // The plain text escaped, with its addresses as links.
    QString linkify(const QString &text) const;
    // The markup of one hidden part of a long text, made when the reader asks to see it: a
    // block carries the part as escaped text only, so arrival costs what the page shows.
    // escapedPart: the part as the block carries it; verbatim: the part of a quotation or code.
    QString hiddenPartToHtml(QStringView escapedPart, bool verbatim) const;

    // The last extension element named "x" (any namespace); null when there is none.
    static QXmppElement extensionElement(const QXmppMessage &message);
    static bool isSystemHtml(const QXmppMessage &message);
    static bool hasXhtml(const QXmppMessage &message);
    static bool shouldNotify(const QXmppMessage &message);
    static QString formatFileSize(quint32 bytes);
    // The kind of a link preview's type text: 1 to 5, 0 for none.
    static int linkKind(const QString &type);

private:
    struct Parts;

    // What the markup of a message text shows of everything found in it, as the class allows.
    static MessageTextRenderer::Features textFeatures(MessageClass cls, bool system);
    // Appends in place, a long text's hidden rest escaped straight into html.
    void appendTextCell(QString &html, const Parts &parts) const;
    QString fileCell(const Parts &parts) const;
    QString previewCell(const Parts &parts) const;
    QString imageUrl(const QString &url) const;

    std::unique_ptr<MessageRenderContext> m_context;
    std::unique_ptr<MessageTextRenderer> m_textRenderer;
};
