# The CUPS backend: run directly against loopback TCP and the fake USB
# printer, and behind a private cupsd started by the test.
zekora_add_gtest(test_cups_backend SOURCES cups/test_cups_backend.cpp USB)
target_link_libraries(test_cups_backend PRIVATE zekora_cli_test_support)
add_dependencies(test_cups_backend zekora-cups-backend)
