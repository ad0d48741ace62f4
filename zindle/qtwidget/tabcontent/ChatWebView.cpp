/*
 * Connects a chat page's web view to its surroundings: loads go through the shared
 * ChatPageNetworkAccess, and most key presses are passed to the owner's input.
 */
#include "zindle/qtwidget/tabcontent/ChatWebView.h"

#include "zindle/qtwidget/tabcontent/ChatInput/ChatTextInput.h"
#include "zindle/qtwidget/tabcontent/ZinWebView.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWebFrame>

ChatWebView::ChatWebView(ZinWebView *owner)
    : WebView(owner)
    , m_owner(owner)
{
    page()->setNetworkAccessManager(ChatPageNetworkAccess::instance());
}

void ChatWebView::setServiceHostCheck(ChatPageNetworkAccess::HostCheck isServiceHost)
{
    ChatPageNetworkAccess::instance()->setServiceHostCheck(page(), std::move(isServiceHost));
}

void ChatWebView::keyPressEvent(QKeyEvent *event)
{
    // Copying and paging act on the page, so these keys stay here, as does Control pressed alone,
    // which precedes Ctrl+C.
    const bool pageKey = event->key() == Qt::Key_Control
        || (event->key() == Qt::Key_C && event->modifiers() == Qt::ControlModifier)
        || event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown;
    if (pageKey) {
        WebView::keyPressEvent(event);
        return;
    }
    QTextEdit *input = m_owner->input();
    // Focus moves for the keys that follow; this one is delivered by hand.
    input->setFocus(Qt::OtherFocusReason);
    QCoreApplication::sendEvent(input, event);
}

void ChatWebView::resizeEvent(QResizeEvent *event)
{
    WebView::resizeEvent(event);
    // Read after the base class has resized, so the maximum belongs to the new size.
    if (page() && page()->mainFrame() && m_owner->isScrolledToBottom())
        page()->mainFrame()->setScrollBarValue(Qt::Vertical, page()->mainFrame()->scrollBarMaximum(Qt::Vertical));
}
