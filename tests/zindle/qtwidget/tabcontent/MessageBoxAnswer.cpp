/*
 * Polls every 10 ms for an active modal message box, whose own event loop keeps the timer running,
 * then stops after one answer.
 */
#include "tests/zindle/qtwidget/tabcontent/MessageBoxAnswer.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

MessageBoxAnswer::MessageBoxAnswer()
{
    QObject::connect(&m_poll, &QTimer::timeout, [this] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        title = box->windowTitle();
        text = box->text();
        m_poll.stop();
        box->button(QMessageBox::Ok)->click();
    });
    m_poll.start(10);
}
