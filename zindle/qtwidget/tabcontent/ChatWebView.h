// The web view of a chat page: typing while it has focus goes to the message input, and a
// resize keeps the page's end in view while the reader sits there. Loads are gated by
// ChatPageNetworkAccess.
#pragma once

#include "zindle/qtwidget/tabcontent/ChatPageNetworkAccess.h"
#include "zindle/qtwidget/tabcontent/WebView.h"

class ZinWebView;

class ChatWebView : public WebView
{
public:
    explicit ChatWebView(ZinWebView *owner);

    // The remote hosts the page may load images from; none until this is called.
    void setServiceHostCheck(ChatPageNetworkAccess::HostCheck isServiceHost);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    ZinWebView *m_owner;
};
