/*
 * Creates the web view and toolbar that conversation tabs share; they have no parent until
 * createChatPane puts them in a pane. Slash commands pass straight from the web view's signals to
 * the tab's own. The splitter position is static, which is how one tab's setting reaches another
 * at its first show.
 */
#include "zindle/qtwidget/tabcontent/TabContent.h"

#include "zindle/qtwidget/tabcontent/TabHost.h"
#include "zindle/qtwidget/tabcontent/ZinWebView.h"

#include <QAction>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

int TabContent::s_sharedSplitterPosition = -1;

TabContent::TabContent(const QString &jid, const QString &wwwHost)
    : m_webView(new ZinWebView)
    , m_toolbar(new QWidget)
    , m_jid(jid)
    , m_wwwHost(wwwHost)
{
    auto *toolbarLayout = new QHBoxLayout(m_toolbar);
    toolbarLayout->setContentsMargins(0, 0, 0, 0);
    m_toolbar->setObjectName(QStringLiteral("tabToolbar"));
    m_toolbar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setHandleWidth(0);
    // Call requests may cross threads on their way to the call flow.
    qRegisterMetaType<CallNotificationWindow::Result>();
    connect(m_webView, &ZinWebView::partSlashCommand, this, &TabContent::partSlashCommand);
    connect(m_webView, &ZinWebView::statusSlashCommand, this, &TabContent::statusSlashCommand);
}

void TabContent::addToolbarButtons(TabHost *host)
{
    if (!host)
        return;
    auto *layout = qobject_cast<QHBoxLayout *>(m_toolbar->layout());
    // Guarded, because the button may outlive the window's action.
    QPointer<QAction> search = host->searchAction();
    if (layout && search) {
        auto *button = new QPushButton;
        button->setObjectName(QStringLiteral("search"));
        button->setIcon(search->icon());
        button->setToolTip(search->toolTip());
        connect(button, &QPushButton::clicked, this, [search] {
            if (search)
                search->trigger();
        });
        layout->addWidget(button);
        layout->addSpacing(8);
    }
    // Connected even when there is no search action. The host is captured as a plain pointer and
    // must outlive this connection.
    connect(m_webView, &ZinWebView::mentionedNameClicked, this,
            [host](const QString &mentionName) { host->onMentionNameClicked(mentionName); });
}

void TabContent::focusInput()
{
    m_webView->focusInput();
}

void TabContent::moveSplitter(int pos, int index)
{
    QSplitter::moveSplitter(pos, index);
    // Keeps the position asked for, even where the base class stops the handle short at its
    // limits.
    s_sharedSplitterPosition = pos;
}

void TabContent::showEvent(QShowEvent *event)
{
    QSplitter::showEvent(event);
    // Done at the first show, when the panes are in place. Handle 1 lies between the first and
    // second pane. The flag is set even with nothing to restore, so later shows leave this tab's
    // handle alone.
    if (!m_splitterRestored && s_sharedSplitterPosition != -1)
        moveSplitter(s_sharedSplitterPosition, 1);
    m_splitterRestored = true;
}

// The layout makes the pane the parent of both widgets, so a second call would pull them out of
// the first pane.
QWidget *TabContent::createChatPane()
{
    auto *pane = new QWidget;
    auto *layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_toolbar);
    layout->addWidget(m_webView);
    return pane;
}
