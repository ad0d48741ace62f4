/*
 * Gives the fake window a search action whose plain 16x16 icon needs no image file.
 */
#include "tests/zindle/qtwidget/tabcontent/FakeTabHost.h"

#include <QPixmap>

FakeTabHost::FakeTabHost()
    : m_searchAction(new QAction(QStringLiteral("Search"), this))
{
    QPixmap icon(16, 16);
    icon.fill(Qt::darkCyan);
    m_searchAction->setIcon(icon);
}
