/*
 * Switches the pane between tabbed lists and a notice, tearing down one layout before building the
 * other. Tab index, stack index and the Page values must agree, because sidebarModelAt finds a
 * model by index alone. Tab changes, refreshes and scrolling all reach their model through it.
 */
#include "zindle/qtwidget/tabcontent/Sidebar.h"

#include "zindle/common/roomnrostermodels/SidebarModelFactory.h"
#include "zindle/qtwidget/tabcontent/SidebarListDelegate.h"
#include "zindle/qtwidget/tabcontent/SidebarListView.h"
#include "zindle/qtwidget/tabcontent/ZinTabBar.h"

#include <QAbstractProxyModel>
#include <QDebug>
#include <QEvent>
#include <QLabel>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {
// The dynamic property in which a list's scroll bar keeps its page index.
const char tabIdProperty[] = "tabId";
}

Sidebar::Sidebar(QWidget *parent, SidebarModelFactory *modelFactory, const QString &jid)
    : QWidget(parent)
    , m_modelFactory(modelFactory)
    , m_jid(jid)
{
}

// The guarded pointers turn null by themselves, and deleting null does nothing, so a first call is
// fine. The stack takes its pages along, the first page included, so the next enableActiveMode
// needs a fresh one. The layout must go too, since a widget refuses a second one.
void Sidebar::clearLayout()
{
    delete m_tabBar;
    delete m_stack;
    delete m_archivedLabel;
    delete layout();
}

void Sidebar::enableActiveMode(QWidget *firstPage, const QString &title)
{
    // Checked before clearing, so a call without factory or page leaves the present content
    // standing.
    if (!m_modelFactory || !firstPage)
        return;
    clearLayout();
    auto *layout = new QVBoxLayout;
    m_tabBar = new ZinTabBar;
    m_stack = new QStackedWidget;
    layout->addWidget(m_tabBar);
    layout->addWidget(m_stack);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setLayout(layout);

    // Slots run in the order of connection: the model hears of the switch before the stack turns
    // to its page.
    connect(m_tabBar, &ZinTabBar::currentChanged, this, &Sidebar::onCurrentChanged);
    connect(m_tabBar, &ZinTabBar::currentChanged, m_stack, &QStackedWidget::setCurrentIndex);

    m_stack->addWidget(firstPage);
    m_tabBar->addTab(title);
    // A view does not own its delegate, so the one shared by both lists is parented to the pane.
    auto *delegate = new SidebarListDelegate(this);
    // This order gives Files index 1 and Links index 2, as the Page values require.
    addSidebar(tr("Files"), SidebarModel::FileSidebar, delegate);
    addSidebar(tr("Links"), SidebarModel::LinkSidebar, delegate);
}

void Sidebar::addSidebar(const QString &title, SidebarModel::SidebarType type, SidebarListDelegate *delegate)
{
    auto *list = new SidebarListView;
    list->setResizeMode(QListView::Adjust);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setAlternatingRowColors(true);
    list->setModel(m_modelFactory->model(m_jid, type));
    list->setItemDelegate(delegate);
    m_stack->addWidget(list);
    const int tabIndex = m_tabBar->addTab(title);

    QScrollBar *scrollBar = list->verticalScrollBar();
    // sliderMoved covers dragging only; the event filter below covers the wheel.
    connect(scrollBar, &QScrollBar::sliderMoved, this, &Sidebar::onSliderMoved);
    scrollBar->setProperty(tabIdProperty, tabIndex);
    scrollBar->setTracking(true);
    scrollBar->installEventFilter(this);
}

void Sidebar::enableArchivedMode()
{
    clearLayout();
    auto *layout = new QVBoxLayout;
    m_archivedLabel = new QLabel(tr("Room is archived."));
    layout->addWidget(m_archivedLabel);
    setLayout(layout);
}

// Goes from the page to its list, the list's proxy model and the proxy's source. The result is
// null for the first page, without a stack, for an index out of range, or when a cast on the way
// fails.
SidebarModel *Sidebar::sidebarModelAt(int index) const
{
    if (index == FirstPage || !m_stack)
        return nullptr;
    auto *list = qobject_cast<QListView *>(m_stack->widget(index));
    auto *proxy = list ? qobject_cast<QAbstractProxyModel *>(list->model()) : nullptr;
    return proxy ? qobject_cast<SidebarModel *>(proxy->sourceModel()) : nullptr;
}

void Sidebar::onCurrentChanged(int index)
{
    if (SidebarModel *model = sidebarModelAt(index))
        model->switchedToTab();
}

void Sidebar::updateSidebars()
{
    if (!m_stack)
        return;
    for (int index : {FilesPage, LinksPage}) {
        QWidget *page = m_stack->widget(index);
        SidebarModel *model = sidebarModelAt(index);
        // A page behind another, or in a hidden pane, is not visible and is skipped.
        if (page && page->isVisible() && model)
            model->update();
    }
}

void Sidebar::checkBacklog(QScrollBar *scrollBar)
{
    // With a maximum of 240, position 239 does nothing and 240 asks for more. A list too short to
    // scroll has both at 0 and asks too.
    if (scrollBar->sliderPosition() != scrollBar->maximum())
        return;
    if (SidebarModel *model = sidebarModelAt(scrollBar->property(tabIdProperty).toInt()))
        model->requestBacklog();
}

bool Sidebar::eventFilter(QObject *watched, QEvent *event)
{
    // The filter runs before the bar handles the wheel, so the turn that reaches the bottom
    // fetches nothing and the next one does.
    if (event->type() == QEvent::Wheel) {
        if (auto *scrollBar = qobject_cast<QScrollBar *>(watched))
            checkBacklog(scrollBar);
    }
    return QWidget::eventFilter(watched, event);
}

void Sidebar::onSliderMoved(int sliderPosition)
{
    auto *scrollBar = qobject_cast<QScrollBar *>(sender());
    if (!scrollBar)
        return;
    qDebug() << "sidebar slider moved" << sliderPosition << scrollBar->sliderPosition() << scrollBar->maximum()
             << (scrollBar->sliderPosition() == scrollBar->maximum());
    checkBacklog(scrollBar);
}
