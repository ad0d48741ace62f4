// Shown beside the message input while a file or pasted image waits to be uploaded: the
// file's type icon, its name (which the user may change) and size, and a button that cancels
// the upload. Renaming cannot change the file's type: a changed or removed extension gets
// the original one appended again.
#pragma once

#include <QByteArray>
#include <QFrame>

class FileNameLineEdit;
class QLabel;

class FileNameEditor : public QFrame
{
    Q_OBJECT

public:
    explicit FileNameEditor(QWidget *parent = nullptr);
    ~FileNameEditor() override;

    void setFile(const QString &fileName, qint64 size);
    QString text() const;
    FileNameLineEdit *lineEdit() const { return m_lineEdit; }

signals:
    void cancelUpload();
    void editingFinished();

public slots:
    void onEditingFinished();

private:
    QLabel *m_icon;
    FileNameLineEdit *m_lineEdit;
    QByteArray m_extension;
};
