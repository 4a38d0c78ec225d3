# The six sample programs, run as child processes against fake printers.
zekora_add_gtest(test_samples_without_printer SOURCES samples/test_samples_without_printer.cpp USB)
zekora_add_gtest(test_sample_escpos_api SOURCES samples/test_sample_escpos_api.cpp USB)
zekora_add_gtest(test_sample_status SOURCES samples/test_sample_status.cpp USB)
zekora_add_gtest(test_sample_picture SOURCES samples/test_sample_picture.cpp USB)
zekora_add_gtest(test_sample_tspl SOURCES samples/test_sample_tspl.cpp USB)
zekora_add_gtest(test_sample_serial SOURCES samples/test_sample_serial.cpp USB)
