#pragma once

#include <string>

// Where a test finds the tree's files and what the build made. The two folders are compiled
// into one source generated in the build tree (TestPaths.cpp.in), not into every test's flags,
// so that a clone at another place compiles to the same objects and hits the compiler cache.
namespace test_paths {

// A path below the top of the source tree, e.g. source("tests/support/make-test-ca").
std::string source(const std::string &relative);
// A path below the top of the build tree, e.g. built("crashferry/crashferry").
std::string built(const std::string &relative);

}  // namespace test_paths
