# The library as users link and install it (not in sanitizer builds, whose
# library needs the sanitizer runtime in every program).
if(NOT ZEKORA_SANITIZE)
    add_test(NAME library_packaging
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/packaging/check_library.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
    set_tests_properties(library_packaging PROPERTIES TIMEOUT 300)
endif()
