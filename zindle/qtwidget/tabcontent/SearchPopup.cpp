/*
 * The frame shows and focuses itself during construction and ends itself through deleteLater, so a
 * holder must expect it to vanish. Return and the button both end in the clicked signal, after
 * which the receiver reads text(). Focus loss arrives by two paths: the event filter on the field
 * and the button, and focusOutEvent for the frame itself.
 */
#include "zindle/qtwidget/tabcontent/SearchPopup.h"

#include "zindle/qtwidget/tabcontent/ChatInput/ChatTextInput.h"
#include "zindle/qtwidget/tabcontent/ChatInput/NickCompleter.h"

#include <QApplication>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QListView>
#include <QPushButton>
#include <QShortcut>

SearchPopup::SearchPopup(QWidget *parent, NickCompleter *completer)
    : QFrame(parent)
    , m_searchInput(new ChatTextInput)
    , m_completer(completer)
{
    m_searchInput->setObjectName(QStringLiteral("adgInput"));
    m_searchInput->setMultiLine(false);
    // Tab walks on to the button (unless the completer takes it for a mention).
    m_searchInput->setTabChangesFocus(true);
    if (m_completer) {
        m_completer->setTextEdit(m_searchInput);
        connect(m_completer, &NickCompleter::viewCreated, this, &SearchPopup::positionAutoCompleteWidget);
    }

    setObjectName(QStringLiteral("searchPopupFrame"));
    // The selector must match the object name; it keeps the background off the child widgets.
    setStyleSheet(QStringLiteral("QFrame#searchPopupFrame {\nbackground: %1;\n}")
                      .arg(palette().color(QPalette::Window).name()));

    auto *button = new QPushButton(tr("Search"));
    button->setObjectName(QStringLiteral("adgButton"));
    auto *layout = new QHBoxLayout(this);
    m_searchInput->setMinimumWidth(60);
    layout->addWidget(m_searchInput);
    layout->addWidget(button);

    resize(sizeHint());
    // Focus given to the frame, here or later by TabSearch, lands in the field.
    setFocusProxy(m_searchInput);
    setFocus(Qt::ShortcutFocusReason);
    raise();
    show();

    connect(button, &QPushButton::clicked, this, &SearchPopup::clicked);
    connect(m_searchInput, &ChatTextInput::returnPressed, this, &SearchPopup::clicked);
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Escape works while the field or the button has the focus, not elsewhere in the window.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &QObject::deleteLater);
    m_searchInput->installEventFilter(this);
    button->installEventFilter(this);
}

QString SearchPopup::text() const
{
    return m_searchInput->toPlainText();
}

// The layout makes the field and the button direct children, so one parentWidget() step finds
// them. The completer's list may sit outside the popup and is compared on its own. No focus widget
// at all counts as focus gone elsewhere.
bool SearchPopup::ownsFocusWidget(const QWidget *focusWidget) const
{
    if (!focusWidget)
        return false;
    const QListView *completerList = m_completer ? m_completer->view() : nullptr;
    return focusWidget == this || focusWidget->parentWidget() == this
        || (completerList && focusWidget == completerList);
}

bool SearchPopup::eventFilter(QObject *watched, QEvent *event)
{
    // Qt has already set the new focus widget when FocusOut is delivered. deleteLater waits for
    // the event loop, so the watched widget survives its own event.
    if (event->type() == QEvent::FocusOut && !ownsFocusWidget(QApplication::focusWidget()))
        deleteLater();
    return QFrame::eventFilter(watched, event);
}

void SearchPopup::focusOutEvent(QFocusEvent *event)
{
    QFrame::focusOutEvent(event);
    // QWidget::focusWidget() names the child last given focus inside the popup, not the
    // application's focus widget.
    if (!focusWidget())
        deleteLater();
}

void SearchPopup::positionAutoCompleteWidget()
{
    QListView *list = m_completer ? m_completer->view() : nullptr;
    if (!list)
        return;
    // The popup need not be the list's parent, so its end is tied to the list's by hand.
    connect(this, &QObject::destroyed, list, &QObject::deleteLater);
    // The list may live in another widget than the popup: place it through global coordinates.
    const QPoint belowPopup = mapToGlobal(QPoint(0, height() + 1));
    const QPoint topLeft = list->parentWidget() ? list->parentWidget()->mapFromGlobal(belowPopup) : belowPopup;
    // As wide as the popup and five text lines high plus 20: a font height of 16 gives 100.
    list->setGeometry(QRect(topLeft, QSize(width(), 5 * list->fontMetrics().height() + 20)));
}
