zekora_add_gtest(test_picture_printing SOURCES picture/test_picture_printing.cpp)
zekora_add_gtest(test_bitmap_rows SOURCES picture/test_bitmap_rows.cpp)
zekora_add_gtest(test_tspl_bitmap SOURCES picture/test_tspl_bitmap.cpp)
zekora_add_gtest(test_picture_sizes SOURCES picture/test_picture_sizes.cpp)
zekora_add_gtest(test_picture_pipeline SOURCES picture/test_picture_pipeline.cpp)
zekora_add_python_test(test_picture_reference picture/test_picture_reference.py)
zekora_add_python_test(test_picture_dithering picture/test_picture_dithering.py)
zekora_add_gtest(test_picture_usb SOURCES picture/test_picture_usb.cpp USB)
# The picture core called directly: linked with the library's own objects
# (not through libZekora, whose internal functions are hidden), compiled
# like the picture sources without contraction into fused multiply-adds.
add_executable(test_picture_core picture/test_picture_core.cpp $<TARGET_OBJECTS:zekora_objects>)
target_include_directories(test_picture_core PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/include)
target_link_libraries(test_picture_core PRIVATE GTest::gtest_main PkgConfig::LIBUSB Threads::Threads m)
set_source_files_properties(picture/test_picture_core.cpp PROPERTIES COMPILE_OPTIONS "-ffp-contract=off;-fno-fast-math")
add_test(NAME test_picture_core COMMAND test_picture_core)
set_tests_properties(test_picture_core PROPERTIES TIMEOUT 300 ENVIRONMENT
    "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=1;TSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/support/tsan.supp")
# The dot layouts of the picture core against dot-by-dot rules.
add_executable(test_dot_layouts picture/test_dot_layouts.cpp $<TARGET_OBJECTS:zekora_objects>)
target_include_directories(test_dot_layouts PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/include)
target_link_libraries(test_dot_layouts PRIVATE GTest::gtest_main PkgConfig::LIBUSB Threads::Threads m)
add_test(NAME test_dot_layouts COMMAND test_dot_layouts)
set_tests_properties(test_dot_layouts PROPERTIES TIMEOUT 300 ENVIRONMENT
    "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=1;TSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/support/tsan.supp")
# The resampler on raw planes, run by test_picture_dithering against Pillow.
add_executable(scale_plane picture/scale_plane.cpp $<TARGET_OBJECTS:zekora_objects>)
target_include_directories(scale_plane PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/include)
target_link_libraries(scale_plane PRIVATE PkgConfig::LIBUSB Threads::Threads m)
