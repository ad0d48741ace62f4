// One toast: a frameless, transparent QML window that never takes the focus, showing the
// sender and the message as plain text. A click reports the conversation's JID.
#pragma once

#include <QPointer>
#include <QQuickView>

#include <chrono>

class OSDView : public QQuickView
{
    Q_OBJECT

public:
    // parent: the main window, whose activation the toast gives back after showing.
    OSDView(const QString &jid, const QString &user, const QString &message, QWidget *parent);

    QString jid() const { return m_jid; }

    // How long the toast stays once shown, unless toasts are kept visible; 5 s by default.
    void setLifetime(std::chrono::milliseconds lifetime) { m_lifetime = lifetime; }
    void showOsd();

public slots:
    // Ends a toast the user keeps visible.
    void decideToRemoveNotification();
    void test(const QString &text);

signals:
    void notificationClicked(const QString &jid);

private:
    QString m_jid;
    QPointer<QWidget> m_parentWidget;
    std::chrono::milliseconds m_lifetime = std::chrono::seconds(5);
};
