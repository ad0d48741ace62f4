/*
 * Completes participant names in two ways: a popup list that follows the mention prefix reported
 * by the input, and Tab, which cycles through candidates directly in the text. An event filter on
 * the input chooses between them, sending keys to the popup logic while a view exists. Input,
 * model and participants are set from outside; the popup needs the input and the model, and Tab
 * needs the participants. A non-null m_view is what the methods take to mean that the popup is
 * open.
 */
#include "zindle/qtwidget/tabcontent/ChatInput/NickCompleter.h"

#include "zindle/common/roomnrostermodels/AutoCompleteSortProxyModel.h"
#include "zindle/common/roomnrostermodels/ParticipantsModel.h"
#include "zindle/common/roomnrostermodels/TabCompleteSortProxyModel.h"
#include "zindle/common/roomnrostermodels/UserRoles.h"
#include "zindle/qtwidget/tabcontent/ChatInput/ChatTextInput.h"
#include "zindle/qtwidget/tabcontent/RichTextDelegate.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QListView>
#include <QtDebug>

NickCompleter::NickCompleter(QObject *parent, QWidget *viewParent)
    : QObject(parent)
    , m_viewParent(viewParent)
{
}

NickCompleter::~NickCompleter()
{
    delete m_view;
}

void NickCompleter::setTextEdit(ChatTextInput *input)
{
    m_textEdit = input;
    // The filter sees keys before the input does, so it can keep Return from sending a message
    // while the popup is open.
    input->installEventFilter(this);
    connect(input, &ChatTextInput::currentAutoCompleteChanged, this, &NickCompleter::onAutoComplete);
}

AutoCompleteSortProxyModel *NickCompleter::model() const
{
    return m_model;
}

void NickCompleter::setModel(AutoCompleteSortProxyModel *model)
{
    m_model = model;
    connect(model, &AutoCompleteSortProxyModel::autoCompleteReady, this, &NickCompleter::onAutoCompleteAdjustedInModel);
}

void NickCompleter::setParticipants(ParticipantsModel *participants)
{
    m_participants = participants;
}

QListView *NickCompleter::view() const
{
    return m_view;
}

void NickCompleter::onAutoComplete(const QString &autoComplete)
{
    if (!m_textEdit)
        return;
    // Null means the cursor has left the mention, which closes the popup. An empty prefix, right
    // after "@", opens it.
    if (autoComplete.isNull()) {
        delete m_view;
        return;
    }
    // An open popup is kept while the prefix changes; the view is not rebuilt for every letter.
    if (m_view || !m_model)
        return;
    openPopup();
}

void NickCompleter::openPopup()
{
    m_model->setSource(m_participants);
    m_model->setTextEdit(m_textEdit);
    m_view = new QListView(m_viewParent);
    m_view->setObjectName(QStringLiteral("autoCompleteView"));
    // The model marks the typed part of each name with HTML.
    m_view->setItemDelegate(new RichTextDelegate(m_view));
    // Every row is one line in the list's font: sizing one row rather than each of thousands
    // keeps "@" quick over a large roster.
    m_view->setUniformItemSizes(true);
    m_view->setModel(m_model);
    // The view is the context object, so these connections end with it. The model is used again
    // for the next popup, and connections tied to this object would pile up.
    connect(m_model, &QAbstractItemModel::rowsRemoved, m_view, [this] { emit viewNeedsPositioning(); });
    connect(m_model, &QAbstractItemModel::rowsInserted, m_view, [this] { emit viewNeedsPositioning(); });
    // Comes before show(), so a directly connected receiver can deal with the view before it
    // appears.
    emit viewCreated();
    m_view->show();
    connect(m_view, &QListView::activated, this, &NickCompleter::onAutoCompleteSelected);
}

void NickCompleter::onAutoCompleteAdjustedInModel()
{
    if (!m_view || !m_model)
        return;
    if (m_model->rowCount() == 0) {
        // Deferred because this runs in response to a model signal, with the view still attached
        // to that model.
        m_view->deleteLater();
        return;
    }
    // Preselecting the first row lets Enter or Tab accept the best placed name without an arrow
    // key.
    m_view->selectionModel()->setCurrentIndex(m_model->index(0, 0), QItemSelectionModel::SelectCurrent);
}

void NickCompleter::onAutoCompleteSelected(const QModelIndex &index)
{
    if (!m_textEdit)
        return;
    const QString mention = index.data(MentionNameRole).toString();
    QTextCursor cursor = m_textEdit->textCursor();
    // Only the word is replaced and the "@" before it stays: with a mention name of "John", "@jo"
    // becomes "@John ".
    cursor.select(QTextCursor::WordUnderCursor);
    const QString replaced = cursor.selectedText();
    cursor.insertText(mention + QLatin1Char(' '));
    m_textEdit->setTextCursor(cursor);
    if (m_view)
        m_view->deleteLater();
    qDebug() << "replaced" << replaced << "with" << mention;
}

bool NickCompleter::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_textEdit || (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease))
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    if (m_view)
        return filterPopupKey(key);
    // Releases are ignored here; otherwise letting go of Tab would reset the cycle below.
    if (event->type() != QEvent::KeyPress)
        return false;
    if (key->key() == Qt::Key_Tab && m_participants) {
        tabComplete();
        onAutoComplete(QString());
        return true;
    }
    // Any key press other than a handled Tab ends the cycle, so the next Tab starts from the word
    // then under the cursor.
    m_tabIndex = -1;
    return false;
}

bool NickCompleter::filterPopupKey(QKeyEvent *event)
{
    // Tab chooses like the keypad's Enter.
    const int key = event->key() == Qt::Key_Tab ? Qt::Key_Enter : event->key();
    if (key == Qt::Key_Escape) {
        m_view->deleteLater();
        // The key is not consumed, so the input receives Escape as well.
        return false;
    }
    // Letters and other keys go on to the input, where they change the prefix while the popup
    // stays open.
    if (key != Qt::Key_Return && key != Qt::Key_Enter && key != Qt::Key_Up && key != Qt::Key_Down)
        return false;
    // The view gets a new event because postEvent takes ownership and deletes it later, whereas
    // the original belongs to the current delivery. Returning true then keeps the key from the
    // input.
    QCoreApplication::postEvent(m_view, new QKeyEvent(event->type(), key, event->modifiers(), event->text(),
                                                      event->isAutoRepeat(), event->count()));
    return true;
}

void NickCompleter::tabComplete()
{
    TabCompleteSortProxyModel *candidates = m_participants->tabCompleteModel();
    if (m_tabIndex == -1) {
        m_tabIndex = 0;
        QTextCursor word = m_textEdit->textCursor();
        word.select(QTextCursor::WordUnderCursor);
        // Set on the first Tab only: later ones find a completed name under the cursor, and taking
        // that as the start would lose what the user typed.
        candidates->setCompleteFrom(word.selectedText());
    } else {
        ++m_tabIndex;
    }

    QTextCursor cursor = m_textEdit->textCursor();
    QTextDocument *document = m_textEdit->document();
    // A repeated Tab first takes back the space its previous completion added.
    if (cursor.position() > 0 && document->characterAt(cursor.position() - 1) == QLatin1Char(' '))
        cursor.deletePreviousChar();
    QTextCursor bounds = cursor;
    bounds.movePosition(QTextCursor::StartOfWord);
    const int start = bounds.position();
    bounds.movePosition(QTextCursor::EndOfWord);
    const int end = bounds.position();

    // Wraps around: with three candidates, index 3 becomes 0. With none, the index is 0 as well
    // and the next test leaves without inserting.
    if (m_tabIndex >= candidates->rowCount() && m_tabIndex != 0)
        m_tabIndex = 0;
    if (m_tabIndex >= candidates->rowCount())
        return;
    const QString mention = candidates->index(m_tabIndex, 0).data(MentionNameRole).toString();
    // With candidates "John" and "Joanna", the first Tab turns "jo" into "@John ". The second
    // removes the space, finds "@" before the word, adds no second one and writes "@Joanna ".
    const QString prefix = start > 0 && document->characterAt(start - 1) == QLatin1Char('@') ? QString()
                                                                                              : QStringLiteral("@");
    const QString suffix = document->characterAt(end) == QLatin1Char(' ') ? QString() : QStringLiteral(" ");
    cursor.select(QTextCursor::WordUnderCursor);
    cursor.insertText(prefix + mention + suffix);
    m_textEdit->setTextCursor(cursor);
}
