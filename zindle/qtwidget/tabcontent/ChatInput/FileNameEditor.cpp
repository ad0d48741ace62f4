/*
 * Lets the user rename a pending upload while holding on to the extension it started with. setFile
 * records that extension; when editing ends, the name is compared with it and corrected before
 * editingFinished is emitted. Cancelling is a separate signal from the close button.
 */
#include "zindle/qtwidget/tabcontent/ChatInput/FileNameEditor.h"

#include "zindle/common/Utils.h"
#include "zindle/qtwidget/tabcontent/ChatInput/FileNameLineEdit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>

namespace {

// The text after the last ".", or the whole name when it has none.
QByteArray extensionOf(const QString &fileName)
{
    // "photo.png" gives "png". Without a dot, lastIndexOf returns -1 and the copy starts at 0,
    // giving the whole name.
    return fileName.mid(fileName.lastIndexOf(QLatin1Char('.')) + 1).toLatin1();
}

} // namespace

FileNameEditor::FileNameEditor(QWidget *parent)
    : QFrame(parent)
    , m_icon(new QLabel(this))
    , m_lineEdit(new FileNameLineEdit(this))
{
    setAutoFillBackground(true);
    setFocusPolicy(m_lineEdit->focusPolicy());
    // Giving the focus to the frame puts the user straight into the name field.
    setFocusProxy(m_lineEdit);
    m_lineEdit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *close = new QPushButton(this);
    close->setObjectName(QStringLiteral("fileEditorCloseButton"));
    auto *row = new QHBoxLayout(this);
    row->addWidget(m_icon);
    row->addWidget(m_lineEdit);
    row->addWidget(close);
    connect(close, &QPushButton::released, this, &FileNameEditor::cancelUpload);
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    // Escape ends the editing just as finishing in the field does; it does not cancel the upload
    // or restore the earlier name.
    connect(escape, &QShortcut::activated, this, &FileNameEditor::onEditingFinished);
    connect(m_lineEdit, &QLineEdit::editingFinished, this, &FileNameEditor::onEditingFinished);
}

FileNameEditor::~FileNameEditor()
{
    // The base destructor takes the focus from the line edit, which then finishes editing:
    // by then this editor's own members are gone.
    disconnect(m_lineEdit, nullptr, this, nullptr);
}

void FileNameEditor::setFile(const QString &fileName, qint64 size)
{
    m_lineEdit->setText(fileName);
    m_lineEdit->setSize(size);
    m_extension = extensionOf(fileName);
    m_icon->setPixmap(QPixmap(Utils::fileTypeIcon(fileName)));
}

QString FileNameEditor::text() const
{
    return m_lineEdit->text();
}

void FileNameEditor::onEditingFinished()
{
    const QString name = m_lineEdit->text();
    // With "png" recorded, "photo" becomes "photo.png" and "photo.jpg" becomes "photo.jpg.png".
    // The comparison is case-sensitive, so "photo.PNG" also gets ".png" appended.
    if (extensionOf(name) != m_extension)
        m_lineEdit->setText(name + QLatin1Char('.') + QString::fromLatin1(m_extension));
    // Emitted after the correction, so a receiver calling text() gets the final name.
    emit editingFinished();
}
