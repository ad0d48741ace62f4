// The base of a conversation's tab page: a splitter that owns the conversation widget and the
// toolbar strip above its chat page, passes the slash commands of the input on to the window,
// and keeps the splitter handle where the user last put it in any tab.
#pragma once

#include "zindle/common/CallNotificationWindow.h"
#include "zindle/common/conversations/ConversationView.h"

#include <QSplitter>
#include <QString>
#include <QXmppPresence.h>

class NickCompleter;
class TabHost;
class ZinWebView;

class TabContent : public QSplitter, public ConversationView
{
    Q_OBJECT

public:
    TabContent(const QString &jid, const QString &wwwHost);

    // Once, after the window has created and named the tab: the search button and the
    // opening of mentioned people.
    virtual void addToolbarButtons(TabHost *host);
    // The conversation's id on the service's web search page.
    virtual QString tabId() const = 0;
    // The tab's own mention completer; null when the tab offers none.
    virtual NickCompleter *nickCompleter() const { return nullptr; }

    QString jid() const { return m_jid; }
    QString wwwHost() const { return m_wwwHost; }
    ZinWebView *webView() const { return m_webView; }
    QWidget *toolbar() const { return m_toolbar; }

    void focusInput();
    // Moves handle index to pos; tabs shown for the first time afterwards take the same place.
    void moveSplitter(int pos, int index);
    // The handle position last set through moveSplitter, -1 while never moved.
    static int sharedSplitterPosition() { return s_sharedSplitterPosition; }

signals:
    void partSlashCommand(const QString &jid);
    void statusSlashCommand(QXmppPresence::AvailableStatusType presence, const QString &statusText);
    void callRequested(const QString &jid, CallNotificationWindow::Result request);

protected:
    void showEvent(QShowEvent *event) override;
    // A pane holding the toolbar above the conversation widget, for the splitter's left side.
    QWidget *createChatPane();

private:
    static int s_sharedSplitterPosition;

    ZinWebView *m_webView;
    QWidget *m_toolbar;
    const QString m_jid;
    const QString m_wwwHost;
    bool m_splitterRestored = false;
};
