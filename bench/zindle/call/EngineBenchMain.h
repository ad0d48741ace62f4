// The main function of a benchmark of engines on their C interface alone: a display, a sound
// server with null devices and directories of the run's own; the engines' cameras are their test
// pattern and external audio stands in front of the devices.
#pragma once

#include "bench/zindle/call/EngineProcesses.h"
#include "tests/tlv_sdk/media/x11/XvfbDisplay.h"

#include <QtGlobal>

#include <cstdio>

namespace call_bench {

inline int runEngineBenchmarks(int argc, char **argv)
{
    const tlv::test::XvfbDisplay display(1024, 768, false);
    if (!display.failure().empty()) {
        std::fprintf(stderr, "%s\n", display.failure().c_str());
        return 1;
    }
    qputenv("TLV_VIDEO_SOURCE", "synthetic");
    return runCallBenchmarks(argc, argv);
}

} // namespace call_bench
