// The strip at the top of the main window: the user's photo and the list of presence states
// with Settings and Log out. Choosing a state sets the presence and offers the status editor;
// the strip also follows idleness, calls, chat commands and the connection going down.
#pragma once

#include <QMap>
#include <QPointer>
#include <QWidget>
#include <QXmppPresence.h>

class CallManager;
class QComboBox;
class QLabel;
class ServerConnection;
class SetStatusDialog;

class PresenceWidget : public QWidget
{
    Q_OBJECT

public:
    // Entry keys; 0, 1 and 3 are also the chat library's presence status values.
    enum MenuIndexes {
        AvailableEntry = 0,
        AwayEntry = 1,
        DoNotDisturbEntry = 3,
        SettingsEntry = 4,
        LogOutEntry = 5,
    };
    Q_ENUM(MenuIndexes)

    PresenceWidget();
    ~PresenceWidget() override;

    void setServerConnection(ServerConnection *connection);
    void setCallManager(CallManager *callManager);
    void goActive();
    void goIdle();

    QComboBox *statusList() const { return m_statusList; }
    SetStatusDialog *statusEditor() const { return m_statusEditor; }
    QLabel *photo() const { return m_photo; }

public slots:
    void statusChange(QXmppPresence::AvailableStatusType status, const QString &text);
    // The argument is the new presence status; the signal says whether notifications are allowed.
    void updateSound(int status);
    void applyProfile();
    void onPresenceChange(int row);
    void onOnlineChanged(bool online);
    void onStatusChanged(const QString &text);

signals:
    void settingsDialogRequested();
    void signOut();
    // false while do-not-disturb is chosen.
    void doNotDisturbActive(bool notificationsAllowed);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void setPresence(QXmppPresence::AvailableStatusType status);
    void onActiveCallChanged(bool active);
    int rowOf(int key) const;

    QMap<int, QString> m_names;
    QPointer<ServerConnection> m_connection;
    QPointer<CallManager> m_callManager;
    QLabel *m_photo;
    QComboBox *m_statusList;
    SetStatusDialog *m_statusEditor;
    QXmppPresence::AvailableStatusType m_savedStatus = QXmppPresence::Online;
    QString m_savedText;
};
