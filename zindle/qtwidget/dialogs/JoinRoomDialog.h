// "Join a chat": a quick switcher over the people of the roster and the rooms of the directory
// in one filtered list. The arrow keys move through the list without leaving the filter field;
// joining opens the room or the one-to-one conversation and closes the dialog.
#pragma once

#include <QDialog>

class FilterRoomAndRoster;
class QAbstractItemModel;
class QLineEdit;
class QListView;

class JoinRoomDialog : public QDialog
{
    Q_OBJECT

public:
    // people: the roster model; rooms: the room directory.
    JoinRoomDialog(QWidget *parent, QAbstractItemModel *people, QAbstractItemModel *rooms);
    ~JoinRoomDialog() override;

    QLineEdit *filterField() const { return m_filterField; }
    QListView *list() const { return m_list; }

signals:
    void joinChatRoom(const QString &jid);
    void oneToOneInitiated(const QString &jid);

public slots:
    void onJoinRequested();
    void onTextFilterChanged(const QString &text);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void selectRow(int row);

    QLineEdit *m_filterField;
    QListView *m_list;
    FilterRoomAndRoster *m_filter;
};
