# Hostile picture files decoded under a time and memory bound, in the plain
# and every sanitizer build.
zekora_add_gtest(test_picture_regressions SOURCES picture/test_picture_regressions.cpp)
zekora_add_python_test(test_picture_formats picture/test_picture_formats.py)
