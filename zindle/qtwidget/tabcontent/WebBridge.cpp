/*
 * Relays between the application and the script of a chat page. The emit methods turn application
 * calls into signals the script listens to, and the slots pass the script's calls on to the owner
 * widget, its conversation or the session's parser. The bridge does not own the widget: m_owner
 * turns null when that is destroyed, so the slots using it test it first.
 */
#include "zindle/qtwidget/tabcontent/WebBridge.h"

#include "zindle/common/ServerConnection.h"
#include "zindle/common/conversations/Conversation.h"
#include "zindle/common/conversations/MessageParser.h"
#include "zindle/qtwidget/tabcontent/ChatWebView.h"
#include "zindle/qtwidget/tabcontent/CodePrettifier.h"
#include "zindle/qtwidget/tabcontent/ZinWebView.h"

#include <QtDebug>

WebBridge::WebBridge(ZinWebView *owner, QObject *parent)
    : QObject(parent)
    , m_owner(owner)
{
    setObjectName(QStringLiteral("WebBridge"));
}

void WebBridge::emitNinjaEdit(const QByteArray &userId, const QString &original, const QString &replacement)
{
    // Going through constData makes the conversion stop at the first NUL: the bytes "ab", NUL,
    // "cd" give "ab".
    const QString id = QString::fromUtf8(userId.constData());
    emit ninjaEdit(id, original, replacement);
    qDebug() << "ninja edit" << id << original << replacement;
}

void WebBridge::emitRemoveLastPresence(const QString &jid)
{
    emit removeLastPresence(jid);
    qDebug() << "removing last presence of" << jid;
}

void WebBridge::updateWebView()
{
    qDebug() << "posting a repaint event on webview";
    if (m_owner)
        m_owner->webView()->update();
}

void WebBridge::windowScroll()
{
    emit scrolled();
}

void WebBridge::debug(const QString &msg)
{
    qDebug() << "[WebBridge]" << msg;
}

void WebBridge::ninjaResult(bool win)
{
    // Stores 1 for a correction the page could apply and 2 for one it could not. When the script
    // answers from within its ninjaEdit handler, the outcome is set before emitNinjaEdit returns.
    if (m_owner && m_owner->conversation())
        m_owner->conversation()->setNinjaOutcome(win ? 1 : 2);
}

void WebBridge::onMentionedNameClicked(const QString &mention)
{
    emit mentionedNameClicked(mention);
}

QString WebBridge::prettify(const QString &codeHtml)
{
    return CodePrettifier::prettify(codeHtml);
}

QString WebBridge::hiddenPartHtml(const QString &escapedPart, bool verbatim)
{
    // Owner, conversation and session may each be gone, and the null is carried down the chain.
    // The fallback is still escaped, so the page shows it as text.
    const Conversation *conversation = m_owner ? m_owner->conversation() : nullptr;
    const ServerConnection *session = conversation ? conversation->serverConnection().data() : nullptr;
    return session ? session->parser()->hiddenPartToHtml(escapedPart, verbatim) : escapedPart;
}
