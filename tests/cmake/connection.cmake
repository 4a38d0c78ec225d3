zekora_add_gtest(test_network SOURCES connection/test_network.cpp)
zekora_add_gtest(test_serial SOURCES connection/test_serial.cpp)
zekora_add_gtest(test_status SOURCES connection/test_status.cpp)
zekora_add_gtest(test_device_table SOURCES connection/test_device_table.cpp)
