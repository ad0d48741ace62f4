// One client per user: the first instance listens on a local socket in the user's runtime
// directory; a later start finds it there and hands its start over with a message, which the
// running instance acknowledges and answers by bringing its activation window to the front.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QLocalServer;
class QWidget;

class SingleInstance : public QObject
{
    Q_OBJECT

public:
    // Listens at socketPath unless an instance already answers there, or the path is too long
    // for a socket: then it neither looks nor listens.
    explicit SingleInstance(const QString &socketPath = defaultSocketPath(), QObject *parent = nullptr);
    ~SingleInstance() override;

    // "zindle-instance" in the user's runtime directory (owner-only, unlike the temporary directory).
    static QString defaultSocketPath();
    // The instance of this process, while one exists.
    static SingleInstance *current();

    // Another process held the socket when this one started.
    bool isRunning() const { return m_running; }
    // The socket cannot be made at that path (the system takes at most maximumSocketPathLength
    // bytes), so no instance can find another there.
    bool socketPathTooLong() const { return m_pathTooLong; }
    QString socketPath() const { return m_socketPath; }
    static int maximumSocketPathLength();
    // True once the running instance acknowledged the message within timeoutMs.
    bool sendMessage(const QString &message, int timeoutMs);

    // The window brought forward when a message arrives.
    void setActivationWindow(QWidget *window);
    QWidget *activationWindow() const { return m_activationWindow; }

signals:
    void messageReceived(const QString &message);

public slots:
    void activateWindow();

private:
    void acceptConnection();

    QString m_socketPath;
    bool m_running = false;
    bool m_pathTooLong = false;
    QLocalServer *m_server = nullptr;
    QPointer<QWidget> m_activationWindow;
};
