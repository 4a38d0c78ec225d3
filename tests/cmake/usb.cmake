# USB printers against the fake USB printer (umockdev) under the real libusb.
zekora_add_gtest(test_usb_io SOURCES usb/test_usb_io.cpp USB)
