/*
 * Checks spelling block by block and rewrites the document while doing so: known emoji names
 * become emoji, and placeholder images become fetched emoticons. Highlighting drives the first
 * replacement, the image cache's signal the second. Inserted emoji carry the typed name in their
 * format's user property, which EmoticonTextEdit reads when the user deletes them.
 */
#include "zindle/qtwidget/tabcontent/ChatInput/EmoticonSyntaxHighligher.h"

#include "zindle/common/Utils.h"
#include "zindle/qtwidget/tabcontent/ChatInput/EmoticonTextEdit.h"
#include "zindle/qtwidget/tabcontent/RemoteImageCache.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocument>
#include <QtDebug>

namespace {

// EmoticonTextEdit::loadResource tests for the same literal to keep placeholders away from the
// cache; change both together.
const QString loadingPrefix = QStringLiteral("loading::");

QTextCharFormat emojiFormat(const QString &typed)
{
    QTextCharFormat format;
    format.setFontPointSize(16);
    format.setVerticalAlignment(QTextCharFormat::AlignMiddle);
    format.setFontFamily(QStringLiteral("Symbola"));
    format.setProperty(QTextFormat::UserProperty, typed);
    return format;
}

} // namespace

EmoticonSyntaxHighligher::EmoticonSyntaxHighligher(EmoticonTextEdit *edit)
    : Sonnet::Highlighter(edit)
    , m_imageCache(new RemoteImageCache(this))
    , m_edit(edit)
{
    connect(m_imageCache, &RemoteImageCache::emoticonRetrieved, this, &EmoticonSyntaxHighligher::onEmoticonRetrieved);
}

// The typing format is saved around the replacement because text typed after an inserted emoji
// would otherwise take on its size, font and user property.
void EmoticonSyntaxHighligher::highlightBlock(const QString &text)
{
    spellCheckAllButLastWord(text);
    const QTextCharFormat typingFormat = m_edit->currentCharFormat();
    replaceEmojiNames(text);
    m_edit->setCurrentCharFormat(typingFormat);
}

void EmoticonSyntaxHighligher::spellCheckAllButLastWord(const QString &text)
{
    // The word still being typed is left alone until something follows it.
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, text);
    // For "hello wor" the last boundary before the end is 6, so "hello " is checked. Once a space
    // follows, the boundary is 9 and "wor" is checked too. An empty text yields -1, which qMax
    // turns into 0.
    words.toEnd();
    const int lastWordStart = qMax(0, words.toPreviousBoundary());
    Sonnet::Highlighter::highlightBlock(text.left(lastWordStart));
}

void EmoticonSyntaxHighligher::replaceEmojiNames(const QString &text)
{
    // The name may hold anything but spaces and ")", and the match is greedy: ":a:b:" is looked up
    // as the single name "a:b".
    static const QRegularExpression emojiName(QStringLiteral(":([^\\ \\)]+):"),
                                              QRegularExpression::CaseInsensitiveOption);
    const QHash<QString, QString> &emoji = Utils::emojiNames();
    QRegularExpressionMatchIterator matches = emojiName.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        // The table is looked up with upper-case keys, so ":smile:" is searched as "SMILE".
        const QString key = match.captured(1).toUpper();
        const QString typed = match.captured(0);
        qDebug() << "emojiKey" << key << "fullEmojiStr" << typed << emoji.contains(key) << emoji.size();
        if (!emoji.contains(key))
            continue;
        QTextDocument *doc = document();
        // Searches the whole document, not just this block. insertText replaces the selected match
        // and leaves the cursor behind it, so the next search goes on from there.
        for (QTextCursor found = doc->find(typed); !found.isNull(); found = doc->find(typed, found))
            found.insertText(emoji.value(key), emojiFormat(typed));
        qDebug() << doc->toHtml();
    }
}

void EmoticonSyntaxHighligher::onEmoticonRetrieved(const QString &shortcut, const QPixmap &emoticon)
{
    qDebug() << "emoticon retrieved, null:" << emoticon.isNull() << emoticon.size() << shortcut;
    QTextDocument *doc = document();
    const QString placeholder = loadingPrefix + shortcut;
    for (QTextCursor found = doc->find(QString(QChar::ObjectReplacementCharacter)); !found.isNull();
         found = doc->find(QString(QChar::ObjectReplacementCharacter), found)) {
        // After a find the cursor stands behind the match, and charFormat describes the character
        // before the cursor, here the image itself.
        QTextImageFormat image = found.charFormat().toImageFormat();
        if (!image.isValid() || image.name() != placeholder)
            continue;
        // Without the loading prefix, the name now makes loadResource ask the cache for the
        // picture. The format is a modified copy, so a user property on the placeholder survives.
        image.setName(shortcut);
        image.setHeight(emoticon.height());
        image.setWidth(emoticon.width());
        image.setVerticalAlignment(QTextCharFormat::AlignMiddle);
        found.insertImage(image);
        qDebug() << "inserted";
    }
}
