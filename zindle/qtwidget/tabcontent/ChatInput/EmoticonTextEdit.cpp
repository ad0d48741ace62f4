/*
 * A text edit in which one character can stand for a longer text kept in its format's user
 * property. Message text and copied selections are produced by replacing images in a separate
 * document, so the one being edited stays untouched. Pictures are supplied on demand from the
 * highlighter's image cache, and spell checking follows the application settings.
 */
#include "zindle/qtwidget/tabcontent/ChatInput/EmoticonTextEdit.h"

#include "zindle/common/Settings.h"
#include "zindle/qtwidget/tabcontent/ChatInput/EmoticonSyntaxHighligher.h"
#include "zindle/qtwidget/tabcontent/RemoteImageCache.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QtDebug>

#include <memory>

void replaceImages(QTextDocument *document)
{
    const QString objectCharacter(QChar::ObjectReplacementCharacter);
    for (QTextCursor found = document->find(objectCharacter); !found.isNull();
         found = document->find(objectCharacter, found)) {
        qDebug() << "found image";
        const QTextCharFormat format = found.charFormat();
        // An object character without an image format stays where it is; the search continues
        // after it.
        if (!format.isImageFormat()) {
            qWarning() << "not image format.";
            continue;
        }
        // An image without a user property gives an empty string and so disappears. The default
        // format keeps the new text from inheriting the image's format.
        found.insertText(format.property(QTextFormat::UserProperty).toString(), QTextCharFormat());
    }
}

EmoticonTextEdit::EmoticonTextEdit(QWidget *parent)
    : QTextEdit(parent)
    , m_highlighter(new EmoticonSyntaxHighligher(this))
{
    // The highlighter works on this edit's document, which it also rewrites when it inserts emoji
    // and emoticons.
    m_highlighter->setDocument(document());
    // A text full of unknown words must not switch spell checking off by itself.
    m_highlighter->setAutomatic(false);
    Settings *settings = Settings::instance();
    m_highlighter->setActive(settings->spellCheckEnabled());
    m_highlighter->setCurrentLanguage(settings->spellCheckLanguage());
    connect(this, &QTextEdit::textChanged, this, &EmoticonTextEdit::updateScrollBarPolicy);
    connect(settings, &Settings::spellCheckEnabledChanged, this, &EmoticonTextEdit::setSpellCheckEnabled);
    connect(settings, &Settings::spellCheckLanguageChanged, this, &EmoticonTextEdit::setCurrentLanguage);
}

void EmoticonTextEdit::setSpellCheckEnabled(bool enabled)
{
    m_highlighter->setActive(enabled);
}

void EmoticonTextEdit::setCurrentLanguage(const QString &language)
{
    m_highlighter->setCurrentLanguage(language);
}

void EmoticonTextEdit::updateScrollBarPolicy()
{
    setVerticalScrollBarPolicy(document()->lineCount() == 1 ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
}

QString EmoticonTextEdit::messageText() const
{
    // Editing the live document here would emit textChanged, and ChatTextInput calls this method
    // from that very signal. Only images are turned back into text; an emoji inserted as ordinary
    // text stays an emoji.
    std::unique_ptr<QTextDocument> copy(document()->clone());
    replaceImages(copy.get());
    return copy->toPlainText();
}

QMimeData *EmoticonTextEdit::createMimeDataFromSelection() const
{
    qDebug() << document()->toHtml();
    const QTextCursor selection = textCursor();
    // Selections without images keep Qt's own data, rich formats included. Those with images are
    // offered as plain text only.
    if (!selection.selectedText().contains(QChar::ObjectReplacementCharacter))
        return QTextEdit::createMimeDataFromSelection();
    QTextDocument copy;
    QTextCursor(&copy).insertFragment(selection.selection());
    replaceImages(&copy);
    auto *data = new QMimeData;
    data->setText(copy.toPlainText());
    return data;
}

QVariant EmoticonTextEdit::loadResource(int type, const QUrl &name)
{
    const QString address = name.toString();
    // A placeholder name, or an emoticon the cache returns as null, ends in an invalid QVariant.
    if (type == QTextDocument::ImageResource && !address.startsWith(QLatin1String("loading::"))) {
        const QPixmap emoticon = m_highlighter->imageCache()->retrieveEmoticon(address);
        qDebug() << "emoticon" << address << "null:" << emoticon.isNull();
        if (!emoticon.isNull())
            return emoticon;
    }
    return QVariant();
}

void EmoticonTextEdit::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete) && unfoldStandIn(event))
        return;
    QTextEdit::keyPressEvent(event);
}

// Example for a character standing for ":smile:": Backspace leaves ":smile" with the cursor behind
// it, Delete leaves "smile:" with the cursor in front. Ordinary characters carry no such text, so
// false is returned and the key does its usual work.
bool EmoticonTextEdit::unfoldStandIn(QKeyEvent *event)
{
    const bool forward = event->key() == Qt::Key_Delete;
    QTextCursor cursor = textCursor();
    // Selecting the next character puts the position behind it, so the format lookup below, which
    // reads the character before a position, works for both keys.
    if (forward)
        cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
    // A fresh cursor: the edit's own one may carry the typing format instead of the document's.
    QTextCursor characterBefore(document());
    characterBefore.setPosition(cursor.position());
    const QTextCharFormat format = characterBefore.charFormat();
    const QVariant standsFor = format.property(QTextFormat::UserProperty);
    if (!standsFor.canConvert<QString>() || standsFor.toString().isEmpty())
        return false;
    QString text = standsFor.toString();
    if (forward)
        text.remove(0, 1);
    else
        text.chop(1);
    qDebug() << "unfolding" << standsFor.toString() << format.toImageFormat().name();
    if (!cursor.hasSelection())
        cursor.deletePreviousChar();
    else
        cursor.removeSelectedText();
    const int start = cursor.position();
    // The default format carries no user property, so the next Backspace or Delete treats these as
    // ordinary characters.
    cursor.insertText(text, QTextCharFormat());
    // Inserting moved the cursor to the end of the text; Delete has to leave it at the front.
    if (forward)
        cursor.setPosition(start);
    // textCursor() returned a copy, so the new position must be handed back to the edit.
    setTextCursor(cursor);
    return true;
}
