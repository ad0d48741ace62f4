#include "tests/support/OwnHome.h"

#include "tests/support/TestPaths.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace test_paths {

void runInOwnHome(char **argv)
{
    if (std::getenv("ZINDLE_TEST_HOME"))
        return;
    std::string launcher = source("tests/support/with-own-home");
    std::string homes = built("test-homes");
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<char *> arguments{launcher.data(), homes.data(), self.data()};
    for (char **argument = argv + 1; *argument; ++argument)
        arguments.push_back(*argument);
    arguments.push_back(nullptr);
    ::execv(launcher.c_str(), arguments.data());
    std::perror(launcher.c_str());
    std::exit(1);
}

}  // namespace test_paths
