# USB printers against the fake USB printer (umockdev) under the real libusb.
zekora_add_gtest(test_usb_io SOURCES usb/test_usb_io.cpp USB)
zekora_add_gtest(test_usb_open SOURCES usb/test_usb_open.cpp USB)
