// The web view of a chat page: typing while it has focus goes to the message input, and a
// resize keeps the page's end in view while the reader sits there. Loads are gated by
// ChatPageNetworkAccess.
#pragma once

#include "zindle/qtwidget/tabcontent/WebView.h"

class ChatPageNetworkAccess;
class ZinWebView;

class ChatWebView : public WebView
{
public:
    explicit ChatWebView(ZinWebView *owner);

    ChatPageNetworkAccess *networkAccess() const { return m_networkAccess; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    ZinWebView *m_owner;
    ChatPageNetworkAccess *m_networkAccess;
};
