# The library as users link and install it (not in sanitizer builds, whose
# library needs the sanitizer runtime in every program).
if(NOT ZEKORA_SANITIZE)
    add_test(NAME library_packaging
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/packaging/check_library.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
    set_tests_properties(library_packaging PROPERTIES TIMEOUT 300)
    # Installed into two prefixes, each used on its own.
    add_test(NAME install_prefixes
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/packaging/check_prefixes.sh ${PROJECT_BINARY_DIR})
    set_tests_properties(install_prefixes PROPERTIES TIMEOUT 300)
    # Zekora built inside another project, with this build's compilers.
    add_test(NAME library_embedding
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/packaging/check_embedding.sh ${PROJECT_SOURCE_DIR})
    set_tests_properties(library_embedding PROPERTIES TIMEOUT 300
        ENVIRONMENT "CC=${CMAKE_C_COMPILER};CXX=${CMAKE_CXX_COMPILER}")
endif()

# What the header defines for programs by itself (version macros, result
# names), used from C99 and from C++ without linking the library.
foreach(language c cpp)
    add_executable(test_header_use_${language} packaging/header_use.${language})
    target_include_directories(test_header_use_${language} PRIVATE ${PROJECT_SOURCE_DIR}/include)
    target_compile_options(test_header_use_${language} PRIVATE -pedantic)
    set_target_properties(test_header_use_${language} PROPERTIES C_EXTENSIONS OFF CXX_EXTENSIONS OFF)
    add_test(NAME header_use_${language} COMMAND test_header_use_${language})
endforeach()

# Every argument of every function in the header has its \param line.
add_test(NAME header_params
         COMMAND ${PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/packaging/check_header_params.py
                 ${PROJECT_SOURCE_DIR}/include/zekora.h)
