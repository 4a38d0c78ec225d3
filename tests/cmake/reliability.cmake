# Threads, faults and allocation failures.
zekora_add_gtest(test_threads SOURCES reliability/test_threads.cpp)
# Network, serial and USB printers failing mid-job (the USB ones on the fake
# printer).
zekora_add_gtest(test_faults SOURCES reliability/test_faults.cpp USB)
# Holds 1,100 descriptors before opening printers of every kind: a program
# of its own with its own main().
zekora_add_gtest(test_many_descriptors SOURCES reliability/test_many_descriptors.cpp USB)
