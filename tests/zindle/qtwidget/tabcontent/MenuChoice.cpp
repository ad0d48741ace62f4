/*
 * Sends a synthetic right-click to the list and answers the menu from a zero timer queued
 * beforehand. The menu has to run its own event loop inside sendEvent, because the timer's lambda
 * fills locals of this function. The entry is matched by its exact text and picked with Return.
 */
#include "tests/zindle/qtwidget/tabcontent/MenuChoice.h"

#include "zindle/qtwidget/tabcontent/RosterListView.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>
#include <QTimer>

QStringList chooseFromMenu(RosterListView &view, int row, const QString &entry, const std::function<void()> &whileOpen)
{
    QStringList enabled;
    QTimer::singleShot(0, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        if (whileOpen)
            whileOpen();
        QAction *chosen = nullptr;
        for (QAction *action : menu->actions()) {
            if (!action->isEnabled())
                continue;
            enabled << action->text();
            if (action->text() == entry)
                chosen = action;
        }
        // A popup left open would keep that inner loop running, so it is closed.
        if (!chosen) {
            menu->close();
            return;
        }
        menu->setActiveAction(chosen);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    const QRect rowRect = view.visualRect(view.model()->index(row, 0));
    QContextMenuEvent event(QContextMenuEvent::Mouse, rowRect.center(), view.viewport()->mapToGlobal(rowRect.center()));
    QApplication::sendEvent(view.viewport(), &event);
    return enabled;
}
