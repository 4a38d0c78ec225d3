# The CUPS backend: run directly against loopback TCP and the fake USB
# printer, and behind a private cupsd started by the test.
zekora_add_gtest(test_cups_backend SOURCES cups/test_cups_backend.cpp USB
    ENVIRONMENT "TSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/cli/tsan.supp")
add_dependencies(test_cups_backend zekora-cups-backend)

# A private cupsd with the backend in its own ServerBin; exits 77 (skipped)
# with the reason where cupsd or its clients are missing or cannot start.
zekora_add_python_test(test_cups_queue cups/test_cups_queue.py)
if(TEST test_cups_queue)
    set_tests_properties(test_cups_queue PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)
endif()
