zekora_add_gtest(test_network SOURCES connection/test_network.cpp)
zekora_add_gtest(test_network_close SOURCES connection/test_network_close.cpp)
zekora_add_gtest(test_serial SOURCES connection/test_serial.cpp)
zekora_add_gtest(test_tspl_status SOURCES connection/test_tspl_status.cpp)
zekora_add_gtest(test_status SOURCES connection/test_status.cpp)
zekora_add_gtest(test_device_table SOURCES connection/test_device_table.cpp)
# Its own process: no connection was registered before its one test.
zekora_add_gtest(test_fresh_handles SOURCES connection/test_fresh_handles.cpp)
# Puts its own write() in front of the C library's: a program of its own.
zekora_add_gtest(test_serial_writer SOURCES connection/test_serial_writer.cpp)
target_link_libraries(test_serial_writer PRIVATE ${CMAKE_DL_LIBS})
zekora_add_gtest(test_connection_timing SOURCES connection/test_connection_timing.cpp)
zekora_add_gtest(test_messages SOURCES connection/test_messages.cpp)
