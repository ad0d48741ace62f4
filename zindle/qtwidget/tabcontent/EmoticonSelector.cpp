/*
 * Shows a grid of emoticon buttons that lives for one choice: a click emits the shortcut and a
 * press elsewhere in the application dismisses it. Both end in deleteLater, so the picker must be
 * on the heap and its creator must not count on it afterwards.
 */
#include "zindle/qtwidget/tabcontent/EmoticonSelector.h"

#include "zindle/common/Utils.h"

#include <QApplication>
#include <QGridLayout>
#include <QMouseEvent>
#include <QPushButton>

EmoticonSelector::EmoticonSelector(QWidget *parent)
    : QFrame(parent)
{
    auto *grid = new QGridLayout;
    const QVector<BuiltinEmoticon> &emoticons = Utils::builtinEmoticons();
    // Stops at whichever is smaller, the grid's capacity or the list.
    for (int i = 0; i < buttonCount && i < emoticons.size(); ++i) {
        const BuiltinEmoticon &emoticon = emoticons[i];
        auto *button = new QPushButton(QIcon(QStringLiteral(":/emoticons/") + emoticon.fileName), QString());
        button->setFlat(true);
        button->setToolTip(emoticon.shortcut);
        button->setObjectName(emoticon.shortcut);
        connect(button, &QPushButton::clicked, this, &EmoticonSelector::onEmoticonClicked);
        // Filled column by column.
        grid->addWidget(button, i % rows, i / rows, Qt::AlignCenter);
    }
    setLayout(grid);
    setAutoFillBackground(true);
    adjustSize();
    // Presses outside the picker are not sent to it, so it has to watch the whole application.
    qApp->installEventFilter(this);
}

EmoticonSelector::~EmoticonSelector()
{
    qApp->removeEventFilter(this);
}

void EmoticonSelector::onEmoticonClicked()
{
    if (!sender())
        return;
    // The button's object name carries its shortcut; the space separates it from what is typed
    // next.
    emit emoticonRequested(sender()->objectName() + QLatin1Char(' '));
    deleteLater();
}

bool EmoticonSelector::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(watched);
        // The position is relative to the watched widget, as childAt expects.
        QWidget *pressed = widget->childAt(static_cast<QMouseEvent *>(event)->pos());
        if (!pressed)
            pressed = widget;
        // The picker is not its own descendant: a press between its buttons closes it too.
        if (!isAncestorOf(pressed))
            deleteLater();
    }
    return QFrame::eventFilter(watched, event);
}
