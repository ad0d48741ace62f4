// The progress of one file upload, shown over the chat page until the upload's reply ends.
#pragma once

#include <QFrame>

class QProgressBar;

class UploadProgressBar : public QFrame
{
    Q_OBJECT

public:
    explicit UploadProgressBar(QWidget *parent);

    // The size of the file or image being uploaded.
    void setMaximum(qint64 bytes);
    int value() const;
    int maximum() const;

signals:
    // At the start of every resize, so the owner can place the bar again.
    void resized();

public slots:
    // bytesTotal is the whole request body, a little more than the maximum: not used.
    void uploadProgressUpdate(qint64 bytesSent, qint64 bytesTotal);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QProgressBar *m_progress;
};
