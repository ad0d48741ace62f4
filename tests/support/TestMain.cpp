// The main of test programs without Qt's event loop.
#include "tests/support/OwnHome.h"

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    test_paths::runInOwnHome(argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
