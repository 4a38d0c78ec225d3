# The Python package (bindings/python) and its examples, run by pytest under
# umockdev's preload so that the fake USB printer of tests/support serves
# libusb in the test process. Not in sanitizer builds, whose library needs
# the sanitizer runtime in the interpreter.
if(NOT ZEKORA_SANITIZE)
    # The fake USB printer for the package's USB tests, loaded with ctypes.
    add_library(zekora_fake_usb_shim MODULE fakes/usb_double_shim.cpp)
    target_link_libraries(zekora_fake_usb_shim PRIVATE zekora_fake_usb_printer)
    set_target_properties(zekora_fake_usb_shim PROPERTIES PREFIX "lib" LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set(ZEKORA_PYTHON_TMP ${CMAKE_CURRENT_BINARY_DIR}/python-tmp)
    file(MAKE_DIRECTORY ${ZEKORA_PYTHON_TMP})
    add_test(NAME python_package
             COMMAND ${UMOCKDEV_WRAPPER} ${PYTHON3} -m pytest -q -p no:cacheprovider
                     ${CMAKE_CURRENT_SOURCE_DIR}/python)
    set_tests_properties(python_package PROPERTIES TIMEOUT 300 ENVIRONMENT
        "ZEKORA_BUILD_DIR=${PROJECT_BINARY_DIR};ZEKORA_SOURCE_DIR=${PROJECT_SOURCE_DIR};TMPDIR=${ZEKORA_PYTHON_TMP};PYTHONDONTWRITEBYTECODE=1")
endif()

# The package's sharing of jobs between threads, against the library built
# with AddressSanitizer (its runtime preloaded into the interpreter): a
# receipt filled by eight threads at once, ten times over.
if(ZEKORA_SANITIZE MATCHES "address" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
                    OUTPUT_VARIABLE ZEKORA_LIBASAN OUTPUT_STRIP_TRAILING_WHITESPACE)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libubsan.so
                    OUTPUT_VARIABLE ZEKORA_LIBUBSAN OUTPUT_STRIP_TRAILING_WHITESPACE)
    add_test(NAME python_threads_asan
             COMMAND ${PYTHON3} -m pytest -q -p no:cacheprovider -k receipt
                     ${CMAKE_CURRENT_SOURCE_DIR}/python/test_threads.py)
    set_tests_properties(python_threads_asan PROPERTIES TIMEOUT 600 ENVIRONMENT
        "LD_PRELOAD=${ZEKORA_LIBASAN} ${ZEKORA_LIBUBSAN};ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0;ZEKORA_THREAD_RUNS=10;ZEKORA_BUILD_DIR=${PROJECT_BINARY_DIR};ZEKORA_SOURCE_DIR=${PROJECT_SOURCE_DIR};ZEKORA_LIBRARY=${PROJECT_BINARY_DIR}/libZekora.so.1;PYTHONDONTWRITEBYTECODE=1")
endif()
