#pragma once

// Test programs write only into a home of their own (tests/support/with-own-home), which CTest
// gives every test. A test program's main calls this first: started another way (by hand, or
// listed at build time), it starts itself again through the script.
namespace test_paths {

void runInOwnHome(char **argv);

}  // namespace test_paths
