// Stands in for the main window around conversation tabs: a window that records the
// notifications, taskbar flashes and mention clicks the tabs hand it.
#pragma once

#include "zindle/qtwidget/tabcontent/TabHost.h"

#include <QAction>
#include <QStringList>
#include <QVector>
#include <QWidget>

class FakeTabHost : public QWidget, public TabHost
{
public:
    struct Notification {
        QString jid;
        QString title;
        QString message;
        QImage image;
        int tag;
    };

    FakeTabHost();

    QAction *searchAction() const override { return m_searchAction; }
    void onMentionNameClicked(const QString &mentionName) override { mentionClicks << mentionName; }
    bool isForegroundWindow() const override { return foreground; }
    void showNotification(const QString &jid, const QString &title, const QString &message, const QImage &image,
                          int tag) override
    {
        notifications.append({jid, title, message, image, tag});
    }
    void flashTaskbar() override { ++taskbarFlashes; }

    bool foreground = false;
    QStringList mentionClicks;
    QVector<Notification> notifications;
    int taskbarFlashes = 0;

private:
    QAction *m_searchAction;
};
