zekora_add_gtest(test_network SOURCES connection/test_network.cpp)
