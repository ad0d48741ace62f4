// Widgets of the hand-built forms carry fixed object names: tests and the style sheet find them.
#pragma once

#include <QLatin1String>

class QWidget;

template <typename Widget>
Widget *named(QWidget *parent, const char *name)
{
    auto *widget = new Widget(parent);
    widget->setObjectName(QLatin1String(name));
    return widget;
}
