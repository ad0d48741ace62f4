/*
 * Puts a ZinWebView on screen, feeds it from a conversation's signals and reads the result through
 * the main frame of its web view. A test calls show() and then waitForPage() before it reads
 * anything, since the page loads on its own time. blockHtml() stands apart and makes the HTML that
 * such a test puts into the conversation.
 */
#include "tests/zindle/qtwidget/tabcontent/ChatPageDriver.h"

#include "tests/zindle/support/XmppTestClient.h"
#include "zindle/common/conversations/ChatMarkup.h"
#include "zindle/common/conversations/Conversation.h"
#include "zindle/qtwidget/tabcontent/ChatWebView.h"

#include <QWebFrame>

QString blockHtml(const Block &block)
{
    ChatMarkup::BlockStart start;
    start.id = block.id;
    start.infoLine = block.infoLine;
    start.senderId = block.userId;
    start.msecs = block.msecs;
    start.kindClasses = block.kindClasses;
    // The sender's name and the time are the same for every block; blocks differ only in their
    // start data and text.
    return ChatMarkup::blockStart(start) + ChatMarkup::headerRow(QStringLiteral("Bob"), QStringLiteral("12:00"))
        + ChatMarkup::textParagraph(block.text) + ChatMarkup::blockEnd();
}

ChatPageDriver::ChatPageDriver()
    : m_view(std::make_unique<ZinWebView>())
{
    // A fixed size keeps the scroll range dependent on the content alone.
    m_view->resize(640, 400);
    m_view->show();
}

ChatPageDriver::~ChatPageDriver() = default;

void ChatPageDriver::show(Conversation *conversation)
{
    ZinWebView *view = m_view.get();
    // Connected before the conversation is set, so that a signal sent while it is being bound
    // already reaches the view.
    QObject::connect(conversation, &Conversation::appendMessage, view, &ZinWebView::onAppendMessage);
    QObject::connect(conversation, &Conversation::prependMessage, view, &ZinWebView::onPrependMessage);
    QObject::connect(conversation, &Conversation::updateMessage, view, &ZinWebView::onUpdateMessage);
    QObject::connect(conversation, &Conversation::clearBacklog, view, &ZinWebView::clearBacklog);
    view->setConversation(conversation);
}

bool ChatPageDriver::waitForPage()
{
    return waitUntil([this] { return m_view->isPageLoaded(); });
}

QVariant ChatPageDriver::js(const QString &script) const
{
    return m_view->webView()->page()->mainFrame()->evaluateJavaScript(script);
}

QWebElement ChatPageDriver::find(const QString &selector) const
{
    return m_view->webView()->page()->mainFrame()->findFirstElement(selector);
}

QStringList ChatPageDriver::children() const
{
    // The element list has no map() of its own, so the array's is borrowed. A child with neither
    // id nor name gives an entry that starts with a space.
    return js(QStringLiteral(
                  "Array.prototype.map.call(document.getElementById('chat_text').children, function (e) {"
                  "  return (e.id || e.getAttribute('name') || '') + ' ' + e.className; })"))
        .toStringList();
}

QString ChatPageDriver::pageText() const
{
    return m_view->webView()->page()->mainFrame()->toPlainText();
}

int ChatPageDriver::scrollValue() const
{
    return m_view->webView()->page()->mainFrame()->scrollBarValue(Qt::Vertical);
}

// The page is at its bottom when scrollValue() equals this; 0 means that everything fits.
int ChatPageDriver::scrollMaximum() const
{
    return m_view->webView()->page()->mainFrame()->scrollBarMaximum(Qt::Vertical);
}
