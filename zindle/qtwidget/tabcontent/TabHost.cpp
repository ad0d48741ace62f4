/*
 * Climbs the parent chain, starting above the widget itself, to the first ancestor implementing
 * TabHost.
 */
#include "zindle/qtwidget/tabcontent/TabHost.h"

#include <QWidget>

TabHost *TabHost::of(const QWidget *widget)
{
    for (QWidget *ancestor = widget ? widget->parentWidget() : nullptr; ancestor;
         ancestor = ancestor->parentWidget()) {
        // TabHost is no QObject, so qobject_cast cannot find it.
        if (auto *host = dynamic_cast<TabHost *>(ancestor))
            return host;
    }
    return nullptr;
}
