// Asks for a new room's name, topic and access. Warns while the typed name is taken in the room
// directory and hands the values to whoever creates the room; the dialog itself creates nothing.
#pragma once

#include <QDialog>
#include <QPointer>

class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class ServerConnection;

class CreateRoomDialog : public QDialog
{
    Q_OBJECT

public:
    enum Privacy { Open = 1, Private = 2 };

    // Without a connection (or its room directory) no name is reported as taken.
    explicit CreateRoomDialog(ServerConnection *connection);
    ~CreateRoomDialog() override;

signals:
    void createRoom(const QString &name, const QString &topic, int privacy);

public slots:
    void onAccepted();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void checkName(const QString &name);

    QPointer<ServerConnection> m_connection;
    QLineEdit *m_nameLineEdit;
    QLineEdit *m_topicLineEdit;
    QLabel *m_nameErrorLabel;
    QRadioButton *m_openRadioButton;
    QDialogButtonBox *m_buttonBox;
};
