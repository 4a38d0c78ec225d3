# The Python package (bindings/python) and its examples, run by pytest under
# umockdev's preload so that the fake USB printer of tests/support serves
# libusb in the test process. Not in sanitizer builds, whose library needs
# the sanitizer runtime in the interpreter.
if(NOT ZEKORA_SANITIZE)
    set(ZEKORA_PYTHON_TMP ${CMAKE_CURRENT_BINARY_DIR}/python-tmp)
    file(MAKE_DIRECTORY ${ZEKORA_PYTHON_TMP})
    add_test(NAME python_package
             COMMAND ${UMOCKDEV_WRAPPER} ${PYTHON3} -m pytest -q -p no:cacheprovider
                     ${CMAKE_CURRENT_SOURCE_DIR}/python)
    set_tests_properties(python_package PROPERTIES TIMEOUT 300 ENVIRONMENT
        "ZEKORA_BUILD_DIR=${PROJECT_BINARY_DIR};ZEKORA_SOURCE_DIR=${PROJECT_SOURCE_DIR};TMPDIR=${ZEKORA_PYTHON_TMP};PYTHONDONTWRITEBYTECODE=1")
endif()
