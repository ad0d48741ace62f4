// Base of every web view of the client: all page traffic goes through the client's network
// access manager, drops are refused, and the context menu only offers copying and opening
// links (an opened link is handed to the page's linkClicked, like a clicked one).
#pragma once

#include <QWebView>

#include <memory>

class QAction;
class QMenu;

class WebView : public QWebView
{
public:
    explicit WebView(QWidget *parent = nullptr);

    // The menu for a right click at pos in the view; null when nothing there offers one.
    std::unique_ptr<QMenu> contextMenuAt(const QPoint &pos);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    QAction *m_openLinkAction;
    QUrl m_menuLinkUrl;
};
