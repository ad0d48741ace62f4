/*
 * Runs pending events, grabs the widget and writes the picture as a PNG, giving false when the
 * grab, the folder or the save fails.
 */
#include "tests/zindle/qtwidget/tabcontent/TabScreenshot.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QWidget>

bool saveScreenshot(QWidget *widget, const QString &name)
{
    QCoreApplication::processEvents();
    const QImage shot = widget->grab().toImage();
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    // mkpath also succeeds when the folder already exists, so repeated runs pass.
    return !shot.isNull() && QDir().mkpath(folder) && shot.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}
