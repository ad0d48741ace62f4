// A Files or Links list of the sidebar: the pointer becomes a hand over a row's title line,
// and a left click there opens the item.
#pragma once

#include <QListView>

class SidebarListView : public QListView
{
    Q_OBJECT

public:
    explicit SidebarListView(QWidget *parent = nullptr);

protected:
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool isOverLink(const QPoint &point) const;
};
