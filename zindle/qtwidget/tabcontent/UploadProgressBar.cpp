/*
 * A framed label and progress bar that count the bytes of one upload. The owner sets the maximum
 * to the file size first, then feeds uploadProgressUpdate while the reply runs; resized tells it
 * when to place the bar again.
 */
#include "zindle/qtwidget/tabcontent/UploadProgressBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QtDebug>

UploadProgressBar::UploadProgressBar(QWidget *parent)
    : QFrame(parent)
    , m_progress(new QProgressBar)
{
    setAutoFillBackground(true);
    m_progress->setMinimum(0);
    m_progress->setMinimumWidth(100);
    auto *row = new QHBoxLayout(this);
    row->addWidget(new QLabel(tr("Uploading")));
    row->addWidget(m_progress);
    // Takes the size the row asks for now, so an owner that places the bar by hand can use its
    // width and height before it is shown.
    adjustSize();
}

void UploadProgressBar::setMaximum(qint64 bytes)
{
    m_progress->setMaximum(static_cast<int>(bytes));
}

int UploadProgressBar::value() const
{
    return m_progress->value();
}

int UploadProgressBar::maximum() const
{
    return m_progress->maximum();
}

void UploadProgressBar::uploadProgressUpdate(qint64 bytesSent, qint64 bytesTotal)
{
    qDebug() << "upload progress" << bytesSent << "of" << bytesTotal;
    // A report of zero or fewer bytes leaves the bar as it stands.
    if (bytesSent > 0)
        m_progress->setValue(static_cast<int>(bytesSent));
}

void UploadProgressBar::resizeEvent(QResizeEvent *event)
{
    emit resized();
    QFrame::resizeEvent(event);
}
