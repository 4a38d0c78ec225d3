# Printer URIs, the zekora tool and the CUPS backend run directly, against
# loopback TCP, a pseudo-terminal and the fake USB printer.
zekora_add_gtest(test_printer_uri SOURCES cli/test_printer_uri.cpp)
target_link_libraries(test_printer_uri PRIVATE zekora_program_support)

zekora_add_gtest(test_zekora_tool SOURCES cli/test_zekora_tool.cpp USB
    ENVIRONMENT "TSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/cli/tsan.supp")
add_dependencies(test_zekora_tool zekora zekora-virtual-printer)

# What `cmake --install` lays out for the programs (not in sanitizer builds:
# the installed programs would need the sanitizer runtime's options).
if(NOT ZEKORA_SANITIZE)
    add_test(NAME test_program_install COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/cli/check_install.sh ${PROJECT_BINARY_DIR})
    set_tests_properties(test_program_install PROPERTIES TIMEOUT 120)
endif()
zekora_add_python_test(test_tool_jobs cli/test_tool_jobs.py)
zekora_add_python_test(test_tool_models cli/test_tool_models.py)
