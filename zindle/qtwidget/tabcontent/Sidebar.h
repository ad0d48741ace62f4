// The right-hand pane of a conversation tab: a tab bar over a stack whose first page is the
// tab's own (people or profile), then the conversation's shared Files and Links. A page is
// refreshed when shown, and a list scrolled to its bottom fetches older items. An archived
// room shows only a notice.
#pragma once

#include "zindle/common/roomnrostermodels/SidebarModel.h"

#include <QPointer>
#include <QLabel>
#include <QStackedWidget>
#include "zindle/qtwidget/tabcontent/ZinTabBar.h"
#include <QWidget>

class QScrollBar;
class SidebarListDelegate;
class SidebarModelFactory;

class Sidebar : public QWidget
{
    Q_OBJECT

public:
    enum Page { FirstPage = 0, FilesPage = 1, LinksPage = 2 };

    Sidebar(QWidget *parent, SidebarModelFactory *modelFactory, const QString &jid);

    void enableActiveMode(QWidget *firstPage, const QString &title);
    void enableArchivedMode();

    ZinTabBar *tabBar() const { return m_tabBar; }
    QStackedWidget *stack() const { return m_stack; }
    QLabel *archivedLabel() const { return m_archivedLabel; }

public slots:
    // Refreshes the Files or Links page when it is the one shown.
    void updateSidebars();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void onCurrentChanged(int index);
    void onSliderMoved(int sliderPosition);

private:
    void clearLayout();
    void addSidebar(const QString &title, SidebarModel::SidebarType type, SidebarListDelegate *delegate);
    SidebarModel *sidebarModelAt(int index) const;
    void checkBacklog(QScrollBar *scrollBar);

    QPointer<SidebarModelFactory> m_modelFactory;
    const QString m_jid;
    QPointer<ZinTabBar> m_tabBar;
    QPointer<QStackedWidget> m_stack;
    QPointer<QLabel> m_archivedLabel;
};
