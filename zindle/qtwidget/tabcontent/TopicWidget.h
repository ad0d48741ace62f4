// A room's topic in the room tab's toolbar, edited in place: a double click (or the room
// menu) swaps the label for a one-line editor with OK and Cancel. Return or OK hands a changed
// text to the room; Escape, Cancel or a click outside the widget drops the edit.
#pragma once

#include <QPointer>
#include <QLineEdit>
#include <QStackedWidget>

class ChatRoom;
class ElideLabel;

class TopicWidget : public QStackedWidget
{
    Q_OBJECT

public:
    TopicWidget(QWidget *parent, ChatRoom *room);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    ElideLabel *label() const { return m_topicLabel; }
    // The editor while editing, else null.
    QLineEdit *editor() const { return m_topicEditor; }

public slots:
    void setTopic(const QString &topic);
    // Refocuses the editor when one is open already.
    void startEditingTopic();
    void userDoneEditing();

signals:
    void userChangedTopic(const QString &topic);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    // The topic as the editor shows it: tags removed, the three escaped characters restored.
    static QString editableText(const QString &topicHtml);
    void cancelEditing();

    ElideLabel *m_topicLabel;
    QPointer<ChatRoom> m_room;
    QString m_topicText;
    QPointer<QLineEdit> m_topicEditor;
    QPointer<QWidget> m_editorRow;
};
