// A small minidump reader for tests: walks the stream directory with the format's fixed offsets,
// independent of the writer's record definitions, and checks every reference stays in the file.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QVector>

struct DumpThread
{
    quint32 id = 0;
    QString name;
    quint64 stackStart = 0;
    QByteArray stack;
    quint64 rip = 0;
    quint64 rsp = 0;
};

struct DumpModule
{
    quint64 base = 0;
    quint32 size = 0;
    QString name;
};

struct ParsedDump
{
    QString error; // empty when the file parsed
    QMap<quint32, quint32> streamSizes; // stream type -> size
    QVector<DumpThread> threads;
    quint32 exceptionThreadId = 0;
    quint32 exceptionCode = 0;
    quint64 exceptionAddress = 0;
    quint64 exceptionRip = 0;
    QVector<DumpModule> modules;

    const DumpThread *thread(quint32 id) const;
    const DumpModule *moduleHolding(quint64 address) const;
};

ParsedDump parseMinidump(const QByteArray &bytes);
