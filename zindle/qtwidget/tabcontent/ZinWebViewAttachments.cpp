// Files and pasted images waiting to be uploaded from the conversation widget: attaching,
// pasting, dropping, the preview, and the upload itself through the service's HTTP API.
#include "zindle/qtwidget/tabcontent/ZinWebView.h"

#include "zindle/common/ServerConnection.h"
#include "zindle/common/ZinHttpApi.h"
#include "zindle/common/conversations/Conversation.h"
#include "zindle/qtwidget/tabcontent/ChatInput/ChatTextInput.h"
#include "zindle/qtwidget/tabcontent/ChatInput/FileNameEditor.h"
#include "zindle/qtwidget/tabcontent/ChatWebView.h"
#include "zindle/qtwidget/tabcontent/UploadProgressBar.h"

#include <QBuffer>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QtDebug>

namespace {

// Attachments must stay below 50 MiB.
constexpr qint64 attachmentLimit = 52428800;

// The buffer is returned closed, so whoever reads it must open it first. QBuffer reports its size
// from the bytes it holds, so size() works on it while closed.
std::unique_ptr<QBuffer> encodePng(const QImage &image)
{
    auto buffer = std::make_unique<QBuffer>();
    buffer->open(QIODevice::WriteOnly);
    image.save(buffer.get(), "PNG");
    buffer->close();
    return buffer;
}

} // namespace

// A cancelled dialog gives an empty path, which attachFile drops without a message.
void ZinWebView::onAttachFileButtonClicked()
{
    attachFile(QFileDialog::getOpenFileName(this, tr("Select File to Send")));
}

void ZinWebView::attachFile(const QString &file)
{
    if (!ServerConnection::serviceFeatures().fileSharing) {
        QMessageBox::information(this, tr("File attachments are not allowed"),
                                 tr("Only administrators can upload files."), QMessageBox::Ok);
        return;
    }
    const QFileInfo info(file);
    if (file.isEmpty() || !info.exists())
        return;
    // The limit itself is refused: 52428799 bytes pass, 52428800 do not.
    if (info.size() >= attachmentLimit) {
        QMessageBox::information(this, tr("Attachment is not allowed"), tr("File attachments must be less than 50 mb."),
                                 QMessageBox::Ok);
        return;
    }
    // Set only after every check has passed, so a refused file leaves an earlier pending upload as
    // it was.
    m_pendingFilePath = file;
    // A file that cannot be read as an image gives a null QImage and gets no preview, only the
    // name editor.
    const QImage image(file);
    if (!image.isNull())
        prepareImageForUpload(image);
    m_fileNameEditor->setFile(info.fileName(), info.size());
    m_fileNameEditor->show();
}

void ZinWebView::onImagePasted(const QImage &image)
{
    // This encoding serves only to show the size; startUpload encodes the image again when it is
    // sent.
    m_fileNameEditor->setFile(tr("upload.png"), encodePng(image)->size());
    m_fileNameEditor->show();
    prepareImageForUpload(image);
    // Must come after prepareImageForUpload, which moves the focus to the input.
    m_fileNameEditor->setFocus(Qt::OtherFocusReason);
}

void ZinWebView::prepareImageForUpload(const QImage &image)
{
    qDebug() << "image pasted?" << image.height() << image.width();
    m_pendingImage = image;
    // The qMin calls keep small images from being enlarged: 1000x500 is fitted into 200x120 and
    // becomes 200x100, while 50x40 stays as it is.
    const QImage thumbnail = image.scaled(qMin(image.width(), 200), qMin(image.height(), 120), Qt::KeepAspectRatio);
    m_imagePreview->setPixmap(QPixmap::fromImage(thumbnail));
    // The label must have its new size before it is positioned, because positionImagePreview works
    // from its height.
    m_imagePreview->adjustSize();
    positionImagePreview();
    m_imagePreview->raise();
    m_imagePreview->show();
    m_input->setFocus(Qt::OtherFocusReason);
}

void ZinWebView::positionImagePreview()
{
    // Over the page's bottom-left corner, just above the input row.
    const QRect page = m_webView->geometry();
    m_imagePreview->move(page.x(), page.y() + page.height() - m_imagePreview->height());
}

// Clears the path and the image together, since sendMessage takes either one as a pending upload.
void ZinWebView::clearUploadStuff()
{
    m_pendingFilePath.clear();
    m_fileNameEditor->hide();
    m_pendingImage = QImage();
    m_imagePreview->clear();
    m_imagePreview->hide();
}

// Needs a live conversation and a pending file or image, both of which sendMessage checks first.
// On false, sendMessage skips finishSending, so the input keeps its text.
bool ZinWebView::startUpload(const QString &text)
{
    const QPointer<ServerConnection> session = m_conversation->serverConnection();
    ZinHttpApi *api = session ? session->httpApi() : nullptr;
    if (!api) {
        refuseToSend(tr("You are not signed in. The message was not sent."));
        return false;
    }
    // An attached picture sets both the path and the image. The path wins, so the file's own bytes
    // are sent and not a PNG made from them.
    std::unique_ptr<QIODevice> device;
    if (!m_pendingFilePath.isEmpty()) {
        device = std::make_unique<QFile>(m_pendingFilePath);
        qDebug() << "file size is" << device->size();
    } else {
        device = encodePng(m_pendingImage);
        // The PNG's size is known only once it is encoded, so this check cannot be made when the
        // image is pasted.
        if (device->size() >= attachmentLimit) {
            QMessageBox::information(this, tr("Image upload is too large"), tr("File attachments must be less than 50 mb."),
                                     QMessageBox::Ok);
            clearUploadStuff();
            return false;
        }
        qDebug() << "image size is" << device->size();
    }
    UploadProgressBar *bar = showUploadProgress();
    bar->setMaximum(device->size());
    // This runs for each upload; without UniqueConnection a second upload would make one failure
    // show two warnings.
    connect(api, &ZinHttpApi::uploadFailed, this, &ZinWebView::onUploadFailed, Qt::UniqueConnection);
    m_lastUploadText = text;
    // release() gives up ownership, so the device outlives this method. The name is read here
    // because finishSending then hides the editor and clears the pending upload.
    api->uploadFile(text, device.release(), m_fileNameEditor->text(), m_conversation->jid(), bar);
    return true;
}

// The signal carries the JID of the failed upload, and those of other conversations are ignored.
// The description goes back only into an empty input, so text typed since the send is not
// overwritten.
void ZinWebView::onUploadFailed(const QString &jid, const QString &errorText)
{
    if (!m_conversation || jid != m_conversation->jid())
        return;
    if (m_input->document()->isEmpty())
        m_input->setPlainText(m_lastUploadText);
    QMessageBox::warning(this, tr("Upload failed"), tr("The file could not be uploaded: %1").arg(errorText),
                         QMessageBox::Ok);
}

void ZinWebView::dragEnterEvent(QDragEnterEvent *event)
{
    const QMimeData *data = event->mimeData();
    const bool accepted = data && (data->hasImage() || data->hasText() || data->hasUrls());
    qDebug() << "dragEnterEvent" << accepted;
    // Qt delivers the drop only if the drag was accepted here.
    if (accepted)
        event->acceptProposedAction();
}

void ZinWebView::dropEvent(QDropEvent *event)
{
    // The input decides what a drop becomes: an image, a file to attach or text.
    m_input->takeDropped(event->mimeData());
    m_input->setFocus(Qt::MouseFocusReason);
    event->acceptProposedAction();
}
