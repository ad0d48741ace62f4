/*
 * Hover and click share one hit test, isOverLink, so the hand cursor shows exactly where a left
 * click opens something.
 */
#include "zindle/qtwidget/tabcontent/SidebarListView.h"

#include "zindle/common/Utils.h"
#include "zindle/common/roomnrostermodels/SidebarModel.h"
#include "zindle/qtwidget/tabcontent/SidebarListDelegate.h"

#include <QMouseEvent>
#include <QUrl>

SidebarListView::SidebarListView(QWidget *parent)
    : QListView(parent)
{
    // Without tracking, move events come only while a button is held.
    setMouseTracking(true);
}

bool SidebarListView::isOverLink(const QPoint &point) const
{
    const QModelIndex index = indexAt(point);
    if (!index.isValid())
        return false;
    auto *delegate = qobject_cast<SidebarListDelegate *>(itemDelegate());
    // The delegate wants y from the row's top: a point at 63 in a row starting at 50 gives 13.
    return delegate && delegate->isOverTitle(point.y() - visualRect(index).top());
}

void SidebarListView::mouseMoveEvent(QMouseEvent *event)
{
    viewport()->setCursor(isOverLink(event->pos()) ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void SidebarListView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !isOverLink(event->pos()))
        return;
    // isOverLink has already made sure that there is a valid row here.
    const QString url = indexAt(event->pos()).data(SidebarModel::ItemUrlRole).toString();
    Utils::encodedUrlString(QUrl(url, QUrl::TolerantMode));
}
