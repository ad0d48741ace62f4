// A widget hosting one QML scene in its own engine and quick window. The window is rebuilt after
// the set of screens changes; the scene's root item survives the rebuild.
#pragma once

#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>
#include <QWidget>

class QVBoxLayout;

class QuickWindowContainer : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(QQmlEngine *engine READ engine CONSTANT)
    Q_PROPERTY(QQmlContext *rootContext READ rootContext CONSTANT)
    Q_PROPERTY(QQuickItem *rootItem READ rootItem NOTIFY rootItemChanged)
    Q_PROPERTY(QQuickWindow *window READ window NOTIFY windowChanged)

public:
    // An empty source shows nothing until setSource.
    explicit QuickWindowContainer(const QUrl &source = QUrl());
    ~QuickWindowContainer() override;

    QUrl source() const { return m_source; }
    void setSource(const QUrl &source);
    QQmlEngine *engine() const { return m_engine; }
    QQmlContext *rootContext() const;
    QQuickItem *rootItem() const { return m_rootItem; }
    QQuickWindow *window() const { return m_window; }

public slots:
    void onScreenConfigurationChange();
    void onExpose();

signals:
    void sourceChanged();
    void rootItemChanged();
    void windowChanged();
    // Emitted on the thread that initialised the scene graph.
    void sceneGraphInitialized();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void createLayout();
    void createViewAndContainer();
    void destroyViewAndContainer();
    void createRootItem();
    void parentRootItem();
    void sizeRootItem();

    QUrl m_source;
    QPointer<QQmlEngine> m_engine;
    QPointer<QQuickItem> m_rootItem;
    QPointer<QQuickWindow> m_window;
    QPointer<QWidget> m_container;
    QPointer<QWidget> m_placeholder;
    QVBoxLayout *m_layout = nullptr;
};
