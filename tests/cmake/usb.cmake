# USB printers against the fake USB printer (umockdev) under the real libusb.
zekora_add_gtest(test_usb_io SOURCES usb/test_usb_io.cpp USB)
zekora_add_gtest(test_usb_open SOURCES usb/test_usb_open.cpp USB)
# Its own process: the libusb context must not exist when it starts.
zekora_add_gtest(test_usb_context SOURCES usb/test_usb_context.cpp USB)
target_link_libraries(test_usb_context PRIVATE ${CMAKE_DL_LIBS})

# A library user run as a child process against the test's fake printer.
add_executable(usb_test_client usb/usb_test_client.c)
target_link_libraries(usb_test_client PRIVATE Zekora PkgConfig::LIBUSB)
zekora_add_gtest(test_usb_child_process SOURCES usb/test_usb_child_process.cpp USB)
add_dependencies(test_usb_child_process usb_test_client)
