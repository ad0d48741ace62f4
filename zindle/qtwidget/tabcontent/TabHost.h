// What a conversation tab needs of the window that holds it. The main window implements it;
// a tab finds it among its ancestors, and a tab outside such a window raises nothing.
#pragma once

#include <QImage>
#include <QString>

class QAction;
class QWidget;

class TabHost
{
public:
    virtual ~TabHost() = default;

    // The nearest ancestor of the widget that is a TabHost; null when there is none.
    static TabHost *of(const QWidget *widget);

    // The window's search action; every tab's search button triggers it.
    virtual QAction *searchAction() const = 0;
    // The action whose menu holds the room operations; room tabs put it on a button.
    virtual QAction *roomMenuAction() const { return nullptr; }
    // Opens the conversation of the person a mention in a chat page names.
    virtual void onMentionNameClicked(const QString &mentionName) = 0;
    // Whether the window is the active window, so the user may be looking at a tab.
    virtual bool isForegroundWindow() const = 0;
    // A toast for a message; tag identifies the conversation it came from.
    virtual void showNotification(const QString &jid, const QString &title, const QString &message,
                                  const QImage &image, int tag) = 0;
    virtual void flashTaskbar() = 0;
};
