// The file name field of the file-name editor: an ordinary line edit while focused; without
// the focus it shows only the name, elided in the middle, and the file's size.
#pragma once

#include <QLineEdit>

class FileNameLineEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit FileNameLineEdit(QWidget *parent = nullptr);

    void setSize(qint64 size) { m_size = size; }
    qint64 size() const { return m_size; }
    // "12.0 KB" below 1024 KiB, else "3.5 MB".
    static QString sizeText(qint64 size);

protected:
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;

private:
    qint64 m_size = -1;
};
