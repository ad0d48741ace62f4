// Options a benchmark hands to the child processes it starts of itself.
#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>

// The value of the option given as "<option><value>" (option ending in "="), empty when absent.
inline QString optionValue(const QString &option)
{
    for (const QString &argument : QCoreApplication::arguments())
        if (argument.startsWith(option))
            return argument.mid(option.size());
    return QString();
}
