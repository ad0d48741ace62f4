/*
 * Turns key presses, pastes and drops into signals for the surrounding chat view, and keeps an
 * editable history of what was typed. A send key moves the history position past the last entry
 * and emits returnPressed; other keys go to the base edit first, after which the mention prefix is
 * worked out from the new cursor position. Text changes drive both the history and, in multi-line
 * mode, the widget height. Pasted and dropped data share one path, where images and local files
 * leave as signals and other content is inserted as plain text.
 */
#include "zindle/qtwidget/tabcontent/ChatInput/ChatTextInput.h"

#include "zindle/common/Utils.h"
#include "zindle/qtwidget/tabcontent/ChatInput/EmoticonSyntaxHighligher.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QShortcut>
#include <QtDebug>

namespace {

// Also the lower bound given to qBound in updateHeight, so it must not exceed
// maximumInputHeight(). Six lines plus 5 stay at or above 35 as long as the font is at least 5
// pixels high.
constexpr int smallestHeight = 35;
constexpr int shownLines = 6;

// The modifiers are compared for equality, not tested as flags: Shift alone or Ctrl alone keeps
// Return from sending, while Return with Ctrl and Shift together sends.
bool isSendKey(const QKeyEvent *event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const bool newLineModifier = modifiers == Qt::ShiftModifier || modifiers == Qt::ControlModifier;
    return !newLineModifier && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter);
}

} // namespace

int ChatTextInput::minimumInputHeight()
{
    return smallestHeight;
}

int ChatTextInput::maximumInputHeight()
{
    // Fixed by the application font at the first input ever made.
    static const int maximum = shownLines * QApplication::fontMetrics().height() + 5;
    return maximum;
}

ChatTextInput::ChatTextInput()
    : EmoticonTextEdit(nullptr)
{
    // The result is dropped on purpose: the call makes the static maximum take its value now
    // instead of at the first height update.
    maximumInputHeight();
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *up = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Up), this);
    // Window context lets the shortcut fire while another widget of the same window has the focus.
    up->setContext(Qt::WindowShortcut);
    connect(up, &QShortcut::activated, this, &ChatTextInput::scrollUpInputHistory);
    auto *down = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Down), this);
    down->setContext(Qt::WindowShortcut);
    connect(down, &QShortcut::activated, this, &ChatTextInput::scrollDownInputHistory);
    connect(this, &QTextEdit::textChanged, this, &ChatTextInput::trackHistory);
    setMultiLine(true);
}

void ChatTextInput::setMultiLine(bool multiLine)
{
    m_multiLine = multiLine;
    if (multiLine) {
        setFixedHeight(smallestHeight);
        // The unique connection keeps repeated calls from stacking up slots. Single-line mode
        // leaves the connection in place, and updateHeight returns early there.
        connect(this, &QTextEdit::textChanged, this, &ChatTextInput::updateHeight, Qt::UniqueConnection);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    } else {
        setFixedHeight(fontMetrics().lineSpacing() + 10);
        setLineWrapMode(QTextEdit::NoWrap);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
}

void ChatTextInput::updateHeight()
{
    if (!m_multiLine)
        return;
    // Examples: a document height of 29 gives the minimum of 35, 60 gives 70, and 200 is cut to
    // 107 when the application font is 17 pixels high (6 * 17 + 5).
    const int height = qRound(document()->size().height());
    if (height >= 30) {
        setFixedHeight(qBound(smallestHeight, height + 10, maximumInputHeight()));
        // The base class also sets this policy on textChanged, but it connected first and so runs
        // first; the choice made here is the one that stays.
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    } else {
        setFixedHeight(smallestHeight);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
}

// Keeps the entry at the current position equal to the text in the box. With an empty history,
// typing "h" appends entry 0 and "hi" overwrites it; after sending, the position is 1, so the next
// change appends entry 1 and leaves "hi" alone.
void ChatTextInput::trackHistory()
{
    const QString text = messageText();
    if (m_chatHistoryPosition == m_history.size())
        m_history << text;
    else if (m_chatHistoryPosition >= 0 && m_chatHistoryPosition < m_history.size())
        m_history[m_chatHistoryPosition] = text;
    else
        qWarning() << "m_chatHistoryPosition is out of bounds";
}

void ChatTextInput::scrollUpInputHistory()
{
    if (m_chatHistoryPosition <= 0)
        return;
    // Move the position before setText: the text change runs trackHistory, which writes to the
    // current position and would otherwise overwrite the entry being left.
    --m_chatHistoryPosition;
    setText(m_history.at(m_chatHistoryPosition));
}

void ChatTextInput::scrollDownInputHistory()
{
    // Covers the newest entry, the position just past it after sending, and an empty history,
    // where the limit is -1.
    if (m_chatHistoryPosition >= m_history.size() - 1)
        return;
    ++m_chatHistoryPosition;
    setText(m_history.at(m_chatHistoryPosition));
}

void ChatTextInput::keyPressEvent(QKeyEvent *event)
{
    if (isSendKey(event)) {
        // Must come before the signal: if a receiver clears the box, trackHistory then appends a
        // new entry instead of blanking the message just sent.
        m_chatHistoryPosition = m_history.size();
        emit returnPressed();
        return;
    }
    EmoticonTextEdit::keyPressEvent(event);
    updateAutoComplete();
}

void ChatTextInput::updateAutoComplete()
{
    QTextCursor word = textCursor();
    word.movePosition(QTextCursor::StartOfWord);
    const int start = word.position();
    // The test for 0 comes first so that the character before the document's start is never asked
    // for. For "@jo" the word starts at 1, character 0 is "@", and the prefix becomes "jo".
    if (start == 0 || document()->characterAt(start - 1) != QLatin1Char('@')) {
        storeAutoComplete(QString());
        return;
    }
    word.select(QTextCursor::WordUnderCursor);
    const QString prefix = word.selectedText();
    // An empty selection may be a null string, but null means "no mention" to the listeners. The
    // literal gives an empty string that is not null.
    storeAutoComplete(prefix.isEmpty() ? QStringLiteral("") : prefix);
}

void ChatTextInput::storeAutoComplete(const QString &prefix)
{
    // QString's comparison treats null and empty as equal, so moves between them need their own
    // tests. Going from "jo" to "jo" or from empty to empty is silent; a null prefix is announced
    // even when the stored one is already null.
    const bool changed = prefix != m_currentAutoComplete
                         || (prefix.isNull() && m_currentAutoComplete.isEmpty())
                         || (prefix.isEmpty() && !prefix.isNull() && m_currentAutoComplete.isNull());
    if (!changed)
        return;
    m_currentAutoComplete = prefix;
    emit currentAutoCompleteChanged(prefix);
}

void ChatTextInput::contextMenuEvent(QContextMenuEvent *event)
{
    if (!showSpellingMenu(event))
        EmoticonTextEdit::contextMenuEvent(event);
}

// Returns false when there is no misspelt word under the mouse, and the caller then shows the
// ordinary edit menu.
bool ChatTextInput::showSpellingMenu(QContextMenuEvent *event)
{
    QTextCursor word = cursorForPosition(event->pos());
    word.select(QTextCursor::WordUnderCursor);
    const QString misspelt = word.selectedText();
    if (misspelt.isEmpty() || !highlighter()->isWordMisspelled(misspelt))
        return false;

    QMenu menu(this);
    const QStringList suggestions = highlighter()->suggestionsForWord(misspelt, 10);
    for (const QString &suggestion : suggestions) {
        connect(menu.addAction(suggestion), &QAction::triggered, this, [this, word, suggestion] {
            // Captured values are const inside the lambda, so the edit goes through a copy, which
            // keeps the selection and replaces the misspelt word.
            QTextCursor replaced = word;
            replaced.insertText(suggestion);
            setTextCursor(replaced);
        });
    }
    if (suggestions.isEmpty())
        menu.addAction(tr("No Suggestions"))->setEnabled(false);
    menu.addSeparator();
    connect(menu.addAction(tr("Add to Dictionary")), &QAction::triggered, this, [this, misspelt] {
        highlighter()->addWordToDictionary(misspelt);
        // Other occurrences of the word were marked before it was added, so the whole document is
        // checked again.
        highlighter()->rehighlight();
    });
    // exec blocks until the menu closes, which is why the menu can live on the stack.
    menu.exec(event->globalPos());
    return true;
}

bool ChatTextInput::takeDropped(const QMimeData *source)
{
    if (!canInsertFromMimeData(source))
        return false;
    insertFromMimeData(source);
    return true;
}

bool ChatTextInput::canInsertFromMimeData(const QMimeData *source) const
{
    return source->hasImage() || source->hasText();
}

void ChatTextInput::insertFromMimeData(const QMimeData *source)
{
    const LogOptions &log = Utils::logOptions();
    qDebug() << "pasted formats" << source->formats() << "text" << log.loggedContent(source->text()) << "urls" << source->urls()
             << "has image" << source->hasImage();
    // The order decides what wins: image data, then a local file, then text. An image copied
    // together with its address is therefore reported as an image.
    if (source->hasImage()) {
        qDebug() << "source has image";
        emit imagePasted(qvariant_cast<QImage>(source->imageData()));
        return;
    }
    if (source->hasUrls()) {
        qDebug() << "source has URLs" << source->urls();
        // The first URL alone decides; if it is not a local file, the data is inserted as text.
        const QUrl first = source->urls().constFirst();
        if (first.isLocalFile()) {
            emit filePasted(first.toLocalFile());
            return;
        }
    }
    qDebug() << "source has no image" << log.loggedContent(source->text());
    QString text = source->text();
    if (!m_multiLine)
        text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // Inserting a plain string drops any fonts and colours of the copied source.
    textCursor().insertText(text);
}
