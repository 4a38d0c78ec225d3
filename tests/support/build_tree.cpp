/*
 * Locates build tree files for the tests, reading the environment on each call.
 */
#include "build_tree.h"

#include <cstdlib>

namespace zktest {

std::string build_file(const std::string &relative)
{
    const char *dir = std::getenv("ZEKORA_BUILD_DIR");
    return std::string(dir ? dir : ".") + "/" + relative;
}

} // namespace zktest
