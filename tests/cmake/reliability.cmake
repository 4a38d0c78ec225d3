# Threads, faults and allocation failures.
zekora_add_gtest(test_threads SOURCES reliability/test_threads.cpp)
# Network, serial and USB printers failing mid-job (the USB ones on the fake
# printer).
zekora_add_gtest(test_faults SOURCES reliability/test_faults.cpp USB)
# Holds 1,100 descriptors before opening printers of every kind: a program
# of its own with its own main().
zekora_add_gtest(test_many_descriptors SOURCES reliability/test_many_descriptors.cpp USB)
# The allocation-failure sweep: the library's own objects linked in, with
# the allocation functions and iconv_open wrapped so that the test can fail
# any one of the library's calls to them.
zekora_add_gtest(test_allocation_failures
                 SOURCES reliability/test_allocation_failures.cpp $<TARGET_OBJECTS:zekora_objects>)
target_link_libraries(test_allocation_failures PRIVATE PkgConfig::LIBUSB Threads::Threads m)
target_link_options(test_allocation_failures PRIVATE
                    "LINKER:--wrap=malloc,--wrap=calloc,--wrap=realloc,--wrap=free,--wrap=iconv_open")
# The timing-fault printer against the C caller's three ways to end a job.
zekora_add_gtest(test_timing_matrix SOURCES reliability/test_timing_matrix.cpp USB)
# The same printer against Python, the tool, the CUPS backend under a
# private cupsd and the printer application; exits 77 (skipped) where a
# tool it needs is missing.
zekora_add_program_test(test_timing_layers reliability/test_timing_layers.py)
set_tests_properties(test_timing_layers PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 1200)
if(ZEKORA_SANITIZE)
    set_property(TEST test_timing_layers APPEND PROPERTY ENVIRONMENT "ZEKORA_SANITIZED=1")
endif()
