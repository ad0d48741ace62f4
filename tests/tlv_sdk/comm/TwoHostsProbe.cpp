// A test process that makes its two hosts, tells their names and waits to be killed.
#include "tests/tlv_sdk/comm/TwoHosts.h"

#include <unistd.h>

#include <cstdio>

int main() {
    tlv::test::TwoHosts hosts;
    if (!hosts.create()) {
        std::printf("cannot %s\n", hosts.reason().c_str());
        return 1;
    }
    std::printf("%s %s\n", hosts.name(0).toLocal8Bit().constData(), hosts.name(1).toLocal8Bit().constData());
    std::fflush(stdout);
    for (;;)
        ::pause();
}
