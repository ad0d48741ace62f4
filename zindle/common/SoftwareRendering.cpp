#include "zindle/common/SoftwareRendering.h"

#include <QCoreApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>

void SoftwareRendering::choose()
{
    // Otherwise every top-level widget window gets an OpenGL-capable visual, which loads the driver.
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);
    QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
}
