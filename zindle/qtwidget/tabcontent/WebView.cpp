/*
 * Sets up a web view with the client's network manager and replaces the engine's context menu.
 * contextMenuEvent asks contextMenuAt for a menu, which depends on what was hit, and runs it; the
 * link action then emits the page's linkClicked with the address remembered in m_menuLinkUrl.
 */
#include "zindle/qtwidget/tabcontent/WebView.h"

#include "zindle/common/NoFileNetworkAccessManager.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QMenu>
#include <QWebFrame>
#include <QWebHitTestResult>

WebView::WebView(QWidget *parent)
    : QWebView(parent)
    , m_openLinkAction(new QAction(QCoreApplication::translate("WebView", "Open Link"), this))
{
    // Set before anything is loaded, as a page does not support changing its manager after using
    // one.
    page()->setNetworkAccessManager(NoFileNetworkAccessManager::instance());
    setAcceptDrops(false);
    // Ctrl+C keeps the engine's meaning: it copies the selected text.
    connect(m_openLinkAction, &QAction::triggered, this, [this] { emit page()->linkClicked(m_menuLinkUrl); });
}

std::unique_ptr<QMenu> WebView::contextMenuAt(const QPoint &pos)
{
    // Points the page's own copy actions at what lies under pos.
    page()->updatePositionDependentActions(pos);
    const QWebHitTestResult hit = page()->mainFrame()->hitTestContent(pos);
    // The selection is tested first, so a right click on a selected link offers Copy and not the
    // link actions.
    if (hit.isContentSelected()) {
        auto menu = std::make_unique<QMenu>(this);
        menu->addAction(pageAction(QWebPage::Copy));
        return menu;
    }
    if (hit.linkUrl().isEmpty())
        return nullptr;
    // Remembered here because the action is triggered later, while the menu runs, and is one
    // object reused by each link menu.
    m_menuLinkUrl = hit.linkUrl();
    auto menu = std::make_unique<QMenu>(this);
    menu->addAction(m_openLinkAction);
    menu->addAction(pageAction(QWebPage::CopyLinkToClipboard));
    return menu;
}

void WebView::contextMenuEvent(QContextMenuEvent *event)
{
    // exec returns when the menu closes, so the menu lives long enough and is deleted at the end
    // of this block.
    if (std::unique_ptr<QMenu> menu = contextMenuAt(event->pos()))
        menu->exec(event->globalPos());
    // The engine's own menu never shows.
    event->accept();
}
