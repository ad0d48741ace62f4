// Invites people of the roster into a room: a column of drop-down boxes that grows by one each
// time a person is picked in its last box, and a message that goes with every invitation.
#pragma once

#include <QDialog>
#include <QList>
#include <QPointer>

class ChatRoom;
class QAbstractItemModel;
class QComboBox;
class QLabel;
class QLineEdit;
class QVBoxLayout;

class InviteDialog : public QDialog
{
    Q_OBJECT

public:
    // people: the roster model (role 257 is a person's bare JID).
    InviteDialog(const QPointer<ChatRoom> &room, QAbstractItemModel *people);
    ~InviteDialog() override;

    QList<QComboBox *> boxes() const;

public slots:
    void comboBoxIndexChanged();
    void sendInvite();

private:
    void addBox();

    QPointer<ChatRoom> m_room;
    QAbstractItemModel *m_people;
    QList<QPointer<QComboBox>> m_boxes;
    QLabel *m_headerLabel;
    QVBoxLayout *m_peopleLayout;
    QLineEdit *m_messageInput;
};
