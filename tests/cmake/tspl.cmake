zekora_add_gtest(test_tspl_immediate SOURCES tspl/test_tspl_immediate.cpp)
zekora_add_gtest(test_tspl_buffered SOURCES tspl/test_tspl_buffered.cpp)
zekora_add_gtest(test_tspl_usb SOURCES tspl/test_tspl_usb.cpp USB)
zekora_add_gtest(test_tspl_picture SOURCES tspl/test_tspl_picture.cpp)
