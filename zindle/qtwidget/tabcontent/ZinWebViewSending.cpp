// The send path of the conversation widget: what happens to the input's text on Return.
#include "zindle/qtwidget/tabcontent/ZinWebView.h"

#include "zindle/common/conversations/Conversation.h"
#include "zindle/common/conversations/OneToOne.h"
#include "zindle/qtwidget/tabcontent/ChatInput/ChatTextInput.h"
#include "zindle/qtwidget/tabcontent/ChatWebView.h"
#include "zindle/qtwidget/tabcontent/SlashCommand.h"

#include <QMessageBox>
#include <QWebFrame>
#include <QtDebug>

void ZinWebView::sendMessage()
{
    const QString text = Conversation::stripInvalidXmlChars(m_input->messageText());
    // A room's archived state is kept by the room list and read through its property.
    if (m_conversation && m_conversation->property("isArchived").toBool()) {
        refuseToSend(tr("This room is archived. Messages cannot be sent to it."));
        return;
    }
    const bool uploadPending = !m_pendingFilePath.isEmpty() || !m_pendingImage.isNull();
    if (uploadPending && m_conversation) {
        if (startUpload(text))
            finishSending();
        return;
    }
    if (text.trimmed().isEmpty() && !uploadPending) {
        finishSending();
        return;
    }
    if (!m_conversation) {
        refuseToSend(tr("This conversation has been closed. The message was not sent."));
        return;
    }
    if (!sendOrRunCommand(text)) {
        refuseToSend(tr("You are not signed in. The message was not sent."));
        return;
    }
    finishSending();
}

bool ZinWebView::sendOrRunCommand(const QString &text)
{
    const SlashCommand command = SlashCommand::parse(text);
    switch (command.kind) {
    case SlashCommand::Part:
        emit partSlashCommand(m_conversation->jid());
        break;
    case SlashCommand::Topic:
        emit topicSlashCommand(command.argument);
        break;
    case SlashCommand::Status:
        emit statusSlashCommand(command.presence, command.argument);
        break;
    case SlashCommand::Clear:
        clearBacklog();
        break;
    case SlashCommand::NotACommand: {
        // The conversation shows the block at once and marks it when the service's copy
        // does not come back in time; without a session it sends nothing and gives no id.
        const QString id = m_conversation->sendMessage(text);
        qDebug() << "sent message" << id;
        return !id.isEmpty();
    }
    }
    return true;
}

void ZinWebView::refuseToSend(const QString &reason)
{
    QMessageBox::information(this, tr("Message not sent"), reason, QMessageBox::Ok);
}

void ZinWebView::finishSending()
{
    m_input->clear();
    clearUploadStuff();
    if (auto *oneToOne = qobject_cast<OneToOne *>(m_conversation.data()))
        oneToOne->setMyChatState(QXmppMessage::Active);
    QWebFrame *frame = m_webView->page()->mainFrame();
    frame->setScrollBarValue(Qt::Vertical, frame->scrollBarMaximum(Qt::Vertical));
    m_scrolledToBottom = true;
}

void ZinWebView::onInputTextChanged()
{
    if (auto *oneToOne = qobject_cast<OneToOne *>(m_conversation.data()))
        oneToOne->setMyChatState(m_input->document()->isEmpty() ? QXmppMessage::Active : QXmppMessage::Composing);
}
