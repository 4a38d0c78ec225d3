// Files of the build tree the tests run against: programs the tests start
// as child processes.
#ifndef ZEKORA_TESTS_BUILD_TREE_H
#define ZEKORA_TESTS_BUILD_TREE_H

#include <string>

namespace zktest {

// `relative` below $ZEKORA_BUILD_DIR (below "." when it is not set), e.g.
// build_file("tests/usb_test_client").
std::string build_file(const std::string &relative);

} // namespace zktest

#endif
