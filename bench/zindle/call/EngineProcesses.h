// What call benchmarks share whose engines run in processes of their own: the program started
// again as one engine's process, the benchmarks with a sound server and directories of their own
// that those processes inherit, and waiting for a process's word.
#pragma once

#include "bench/zindle/QuietDebug.h"
#include "bench/zindle/call/SoundSurroundings.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace call_bench {

// One engine's process: `runEngine` on the arguments after the program's engine option.
inline int runEngineProcess(int argc, char **argv, int (*runEngine)(const QStringList &))
{
    QCoreApplication application(argc, argv);
    installQuietDebug();
    return runEngine(application.arguments().mid(2));
}

// The benchmarks, in what the process has around it; benchmarks that read the display need a
// QGuiApplication.
template <typename Application = QCoreApplication>
inline int runBenchmarks(int argc, char **argv)
{
    Application application(argc, argv);
    installQuietDebug();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// The benchmarks with a sound server and directories of their own.
template <typename Application = QCoreApplication>
inline int runCallBenchmarks(int argc, char **argv)
{
    SoundSurroundings surroundings;
    if (!surroundings.ready()) {
        std::fprintf(stderr, "the sound server did not start\n");
        return 1;
    }
    return runBenchmarks<Application>(argc, argv);
}

// Waits until the engine's process says `word` on a line; false when it ended first or said
// nothing for `waitMs`.
inline bool says(QProcess &engine, const QByteArray &word, int waitMs)
{
    while (engine.state() == QProcess::Running || engine.canReadLine()) {
        while (engine.canReadLine()) {
            if (engine.readLine().trimmed() == word)
                return true;
        }
        if (!engine.waitForReadyRead(waitMs))
            return false;
    }
    return false;
}

} // namespace call_bench
