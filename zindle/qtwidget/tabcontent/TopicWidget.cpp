/*
 * Keeps the topic label as the lasting page of a stack and adds an editor row as a second page
 * while the topic is edited. startEditingTopic fills the editor from m_topicText; Return or OK
 * leads to userDoneEditing, which updates label and stored text, emits userChangedTopic and ends
 * in cancelEditing. The QPointers m_editorRow and m_topicEditor are the editing state: they turn
 * null when the deferred deletion runs, and the stack then falls back to the label.
 */
#include "zindle/qtwidget/tabcontent/TopicWidget.h"

#include "zindle/common/Utils.h"
#include "zindle/common/conversations/ChatRoom.h"
#include "zindle/qtwidget/tabcontent/ElideLabel.h"

#include <QApplication>
#include <QCursor>
#include <QDebug>
#include <QDialogButtonBox>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpression>

namespace {
const int sizeHintGrowth = 16;
}

TopicWidget::TopicWidget(QWidget *parent, ChatRoom *room)
    : QStackedWidget(parent)
    , m_topicLabel(new ElideLabel)
    , m_room(room)
{
    m_topicLabel->setTextFormat(Qt::RichText);
    addWidget(m_topicLabel);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(m_topicLabel, &QLabel::linkActivated, this, &Utils::launchUrlString);
}

// The hint follows the page in use, so the toolbar makes room for the editor row while it exists.
// Both sides grow by 16: a label hint of 200 by 20 gives 216 by 36.
QSize TopicWidget::sizeHint() const
{
    const QWidget *shown = m_editorRow ? m_editorRow.data() : static_cast<QWidget *>(m_topicLabel);
    return shown->sizeHint() + QSize(sizeHintGrowth, sizeHintGrowth);
}

// An invalid size tells the layout that there is no minimum; the stack's own hint would keep the
// widget from shrinking below its pages, though the label can elide.
QSize TopicWidget::minimumSizeHint() const
{
    return QSize(-1, -1);
}

// The topic is taken as HTML, since the label is set to rich text. An open editor keeps what the
// user has typed; the new text is used by the next edit.
void TopicWidget::setTopic(const QString &topic)
{
    qDebug() << "updating the topic" << topic << (parentWidget() ? parentWidget()->objectName() : QString());
    m_topicLabel->setText(topic);
    m_topicText = topic;
}

QString TopicWidget::editableText(const QString &topicHtml)
{
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    QString text = topicHtml;
    // Tags go before the entities are restored; the other way round, a typed "&lt;b&gt;" would
    // turn into a tag and be removed.
    text.remove(tag);
    text.replace(QLatin1String("&lt;"), QLatin1String("<"));
    text.replace(QLatin1String("&gt;"), QLatin1String(">"));
    // The ampersand comes last: "&amp;lt;" ends as "&lt;". Restored first, it would go on to
    // become "<".
    text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return text;
}

void TopicWidget::startEditingTopic()
{
    if (m_editorRow) {
        m_topicEditor->setFocus(Qt::MouseFocusReason);
        return;
    }
    m_topicEditor = new QLineEdit;
    m_topicEditor->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);

    m_editorRow = new QWidget;
    auto *layout = new QHBoxLayout(m_editorRow);
    layout->setContentsMargins(0, 3, 0, 3);
    layout->addWidget(m_topicEditor, 2);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, m_editorRow, &QObject::deleteLater);

    m_topicEditor->setText(editableText(m_topicText));
    addWidget(m_editorRow);
    setCurrentWidget(m_editorRow);
    m_topicEditor->setFocus(Qt::MouseFocusReason);

    connect(m_topicEditor, &QLineEdit::returnPressed, this, &TopicWidget::userDoneEditing);
    connect(buttons, &QDialogButtonBox::accepted, this, &TopicWidget::userDoneEditing);
    m_topicEditor->installEventFilter(this);
    m_editorRow->installEventFilter(this);
    buttons->installEventFilter(this);
}

void TopicWidget::userDoneEditing()
{
    if (!m_editorRow || !m_topicEditor)
        return;
    const QString text = m_topicEditor->text();
    // The label holds the topic as shown (HTML), so a topic with markup is sent again.
    if (text != m_topicLabel->text()) {
        // Shows the new text at once, before the room answers. Without a room it is escaped,
        // because the label would read typed markup as HTML.
        m_topicLabel->setText(m_room ? m_room->formatTopic(text) : text.toHtmlEscaped());
        m_topicText = text;
        emit userChangedTopic(text);
    }
    cancelEditing();
}

void TopicWidget::cancelEditing()
{
    // Deletion is deferred because this runs from signals and events of the row's own children,
    // which are still on the call stack.
    if (m_editorRow)
        m_editorRow->deleteLater();
}

bool TopicWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && watched == m_topicEditor
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        cancelEditing();
    } else if (event->type() == QEvent::FocusOut
               && static_cast<QFocusEvent *>(event)->reason() == Qt::MouseFocusReason) {
        // Reached when the editor, its row or the button box loses focus to a mouse click. A click
        // on OK or Cancel lands inside this widget and must not drop the edit before the button
        // acts; focus lost by Tab or a window switch keeps the editor too.
        QWidget *underMouse = QApplication::widgetAt(QCursor::pos());
        if (!underMouse || (underMouse != this && !isAncestorOf(underMouse))) {
            qDebug() << "deleted";
            cancelEditing();
        }
    }
    return QStackedWidget::eventFilter(watched, event);
}

void TopicWidget::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (m_editorRow) {
        QStackedWidget::mouseDoubleClickEvent(event);
        return;
    }
    startEditingTopic();
}
