# The virtual printer: its decoders driven with byte blocks (also under the
# sanitizers), and the program itself against the six samples, read back by
# zbarimg and checked against the font and the source pictures.
zekora_add_gtest(test_vp_decoders SOURCES virtual_printer/test_vp_decoders.cpp)
target_link_libraries(test_vp_decoders PRIVATE zekora_vp_core)
zekora_add_python_test(test_virtual_printer virtual_printer/test_virtual_printer.py)
zekora_add_python_test(test_vp_reliability virtual_printer/test_vp_reliability.py)
zekora_add_python_test(test_vp_reference virtual_printer/vp_reference.py)
zekora_add_python_test(test_vp_peers virtual_printer/test_vp_peers.py)
zekora_add_gtest(test_vp_profiles SOURCES virtual_printer/test_vp_profiles.cpp)
target_link_libraries(test_vp_profiles PRIVATE zekora_vp_core)
zekora_add_python_test(test_vp_commands virtual_printer/test_vp_commands.py)
zekora_add_program_test(test_vp_http virtual_printer/test_vp_http.py)
zekora_add_python_test(test_vp_browser virtual_printer/test_vp_browser.py)
zekora_add_program_test(test_vp_concurrency virtual_printer/test_vp_concurrency.py)
