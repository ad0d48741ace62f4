/*
 * Hosts one QML item in a QQuickWindow that is embedded in a widget. Item and window have separate
 * lifetimes: a new source replaces the item, while a screen change destroys the window and leaves
 * the item without a visual parent until the next expose signal builds another. Creating,
 * parenting and sizing are therefore separate steps, and the last two do nothing while there is no
 * item. ScreenWatch supplies both screen signals.
 */
#include "zindle/qtwidget/QuickWindowContainer.h"

#include "zindle/qtwidget/ScreenWatch.h"

#include <QCoreApplication>
#include <QQmlComponent>
#include <QVBoxLayout>
#include <QtDebug>

QuickWindowContainer::QuickWindowContainer(const QUrl &source)
    : m_source(source), m_engine(new QQmlEngine(this)), m_placeholder(new QWidget(this))
{
    // The order matters: the container is added to the layout, and the item can only be parented
    // once a window with a content item exists.
    createLayout();
    createViewAndContainer();
    createRootItem();
    parentRootItem();
    sizeRootItem();
    connect(ScreenWatch::instance(), &ScreenWatch::screenConfigurationChange, this,
            &QuickWindowContainer::onScreenConfigurationChange);
    connect(ScreenWatch::instance(), &ScreenWatch::expose, this, &QuickWindowContainer::onExpose);
}

QuickWindowContainer::~QuickWindowContainer() = default;

QQmlContext *QuickWindowContainer::rootContext() const
{
    return m_engine ? m_engine->rootContext() : nullptr;
}

void QuickWindowContainer::setSource(const QUrl &source)
{
    qDebug() << "-- setting source to:" << source << "previous source:" << m_source;
    if (source == m_source)
        return;
    m_source = source;
    // Between a screen change and the next expose there is no window. The new item is then created
    // and sized but left unparented, and onExpose attaches it later.
    createRootItem();
    parentRootItem();
    sizeRootItem();
    emit sourceChanged();
}

void QuickWindowContainer::onScreenConfigurationChange()
{
    // The screens go as the application ends, after the widgets' machinery: a container still
    // open then (a dialog left open at quit) must not tear its window down.
    if (QCoreApplication::closingDown())
        return;
    destroyViewAndContainer();
}

void QuickWindowContainer::onExpose()
{
    // Does nothing when the window still exists. The item needs no new size, because resizeEvent
    // kept its size current even while it had no window.
    createViewAndContainer();
    parentRootItem();
}

void QuickWindowContainer::resizeEvent(QResizeEvent *event)
{
    sizeRootItem();
    QWidget::resizeEvent(event);
}

void QuickWindowContainer::createLayout()
{
    qDebug() << "creating layout";
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->addWidget(m_placeholder);
}

void QuickWindowContainer::createViewAndContainer()
{
    if (m_window && m_container) {
        qDebug() << "view and container already created, doing nothing";
        return;
    }
    m_placeholder->hide();
    m_window = new QQuickWindow();
    // The container takes ownership of the window, so deleting the container deletes both.
    m_container = QWidget::createWindowContainer(m_window);
    m_layout->addWidget(m_container);
    emit windowChanged();
    // The scene graph may be initialised on the render thread. A direct connection forwards the
    // signal there; an automatic one would queue it to this widget's thread.
    connect(m_window, &QQuickWindow::sceneGraphInitialized, this, &QuickWindowContainer::sceneGraphInitialized,
            Qt::DirectConnection);
}

void QuickWindowContainer::destroyViewAndContainer()
{
    if (!m_window && !m_container) {
        qDebug() << "view and container already destroyed, doing nothing";
        return;
    }
    // Takes the item out of the old scene before the window goes. The item's QObject parent is
    // this widget, so it outlives the window.
    if (m_rootItem)
        m_rootItem->setParentItem(nullptr);
    if (m_window)
        m_window->hide();
    if (m_container) {
        m_layout->removeWidget(m_container);
        delete m_container; // normally takes the window with it
    }
    // The QPointer is already null if the container took the window along, and deleting null does
    // nothing.
    delete m_window;
    m_placeholder->show();
    emit windowChanged();
}

void QuickWindowContainer::createRootItem()
{
    // Kept for the comparison at the end. Since deleteLater leaves the old item allocated for now,
    // a new item cannot get the same address and be mistaken for it.
    QQuickItem *const oldItem = m_rootItem;
    if (m_rootItem) {
        qDebug() << "destroying old root item";
        m_rootItem->deleteLater();
        m_rootItem = nullptr;
    }
    if (!m_source.isEmpty()) {
        qDebug() << "creating root item";
        QQmlComponent component(m_engine, m_source);
        if (component.isError()) {
            qWarning() << " error creating a QML component for:" << m_source << " errors:";
            for (const QQmlError &error : component.errors())
                qWarning() << error.toString();
        } else if (QObject *object = component.create(m_engine->rootContext())) {
            object->setParent(this);
            // A root object that is not a QQuickItem gives null here, but this widget still owns
            // it.
            m_rootItem = qobject_cast<QQuickItem *>(object);
        }
    }
    if (m_rootItem != oldItem)
        emit rootItemChanged();
}

void QuickWindowContainer::parentRootItem()
{
    if (!m_rootItem)
        return;
    if (!m_window) {
        qWarning() << "-- attempt to parent the root item "
                   << "before the destroyed QQuickWindow is recreated; doing nothing";
        return;
    }
    qDebug() << "parenting root item";
    m_rootItem->setParentItem(m_window->contentItem());
}

void QuickWindowContainer::sizeRootItem()
{
    if (!m_rootItem)
        return;
    qDebug() << " size: " << size();
    m_rootItem->setWidth(width());
    m_rootItem->setHeight(height());
}
