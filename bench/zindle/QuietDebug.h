// Benchmarks print their own table: the client's debug and info lines would only slow the run
// down and bury it. Warnings and worse still reach stderr.
#pragma once

#include <QString>
#include <QtGlobal>

#include <cstdio>

inline void installQuietDebug()
{
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type != QtDebugMsg && type != QtInfoMsg)
            std::fprintf(stderr, "%s\n", qPrintable(text.left(200)));
    });
}
