// Pictures on labels end to end: a picture file written by the test, turned
// into one BITMAP command on the wire (hexadecimal text) or in a buffer (raw
// bytes).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "byte_text.h"
#include "command_buffers.h"
#include "picture_fixtures.h"
#include "printer_session.h"
#include "stdout_capture.h"
#include "zekora.h"

using zktest::Bytes;
using zktest::PrinterSession;
using zktest::ScratchDir;
using zktest::grey_row_pgm;
using zktest::solid_bmp;
using zktest::text_in;
using zktest::text_of;

TEST(TsplPicture, BlackDotAndWhitePictureAsHexLineAndRawBytes)
{
    ScratchDir files;
    const std::string black = files.write("black.bmp", solid_bmp(1, 1, 0, 0, 0));
    const std::string white = files.write("white.bmp", solid_bmp(16, 2, 255, 255, 255));
    PrinterSession session;
    ASSERT_GT(session.handle(), 0);
    zktest::StdoutCapture console;

    EXPECT_EQ(zk_tspl_print_image_bitmap(session.handle(), black.c_str(), 10, 10, 128, 0), ZK_OK);
    EXPECT_EQ(text_of(session.sent()), "BITMAP 10,10,1,1,0,7F\r\n");
    EXPECT_EQ(zk_tspl_print_image_bitmap(session.handle(), white.c_str(), 0, 5, 128, 2), ZK_OK);
    EXPECT_EQ(text_of(session.sent()), "BITMAP 0,5,2,2,2,FFFFFFFF\r\n");

    zk_command_buffer *buffer = zk_create_command_buffer(16);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(zk_cmd_tspl_print_image_bitmap(buffer, black.c_str(), 10, 10, 128, 0), ZK_OK);
    EXPECT_EQ(text_in(buffer), "BITMAP 10,10,1,1,0,\x7F");
    zk_clear_command_buffer(buffer);
    EXPECT_EQ(zk_cmd_tspl_print_image_bitmap(buffer, white.c_str(), 3, 4, 128, 1), ZK_OK);
    EXPECT_EQ(zk_cmd_tspl_print(buffer, 1, 1), ZK_OK);
    EXPECT_EQ(text_in(buffer), "BITMAP 3,4,2,2,1,\xFF\xFF\xFF\xFFPRINT 1,1\r\n");
    zk_destroy_command_buffer(buffer);
    EXPECT_EQ(console.finish(), "");
}

// Grey 127 is dark under the default threshold 128 (asked for with 0 or a
// negative value), grey 128 is not; threshold 129 makes both dark.
TEST(TsplPicture, ThresholdZeroOrNegativeMeans128)
{
    ScratchDir files;
    const std::string greys = files.write("greys.pgm", grey_row_pgm({127, 128}));
    PrinterSession session;
    ASSERT_GT(session.handle(), 0);
    struct Row {
        int threshold;
        const char *hex_line;
        const char *raw;
    };
    for (const Row &row : {Row{0, "BITMAP 0,0,1,1,0,7F\r\n", "\x7F"}, Row{-5, "BITMAP 0,0,1,1,0,7F\r\n", "\x7F"},
                           Row{128, "BITMAP 0,0,1,1,0,7F\r\n", "\x7F"}, Row{129, "BITMAP 0,0,1,1,0,3F\r\n", "\x3F"}}) {
        SCOPED_TRACE(row.threshold);
        EXPECT_EQ(zk_tspl_print_image_bitmap(session.handle(), greys.c_str(), 0, 0, row.threshold, 0), ZK_OK);
        EXPECT_EQ(text_of(session.sent()), row.hex_line);
        zk_command_buffer *buffer = zk_create_command_buffer(0);
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(zk_cmd_tspl_print_image_bitmap(buffer, greys.c_str(), 0, 0, row.threshold, 0), ZK_OK);
        EXPECT_EQ(text_in(buffer), std::string("BITMAP 0,0,1,1,0,") + row.raw);
        zk_destroy_command_buffer(buffer);
    }
}

// A picture that cannot be converted gives -6 and nothing goes out; a bad
// position or mode is found only after the conversion (so a missing file
// with mode 3 still gives -6) and gives -1 with nothing sent or appended.
// Without a path, or without a buffer, the file is not even looked at.
TEST(TsplPicture, RefusalsSendAndAppendNothing)
{
    ScratchDir files;
    const std::string black = files.write("black.bmp", solid_bmp(1, 1, 0, 0, 0));
    const std::string not_a_picture = files.write("text.bmp", Bytes{'h', 'e', 'l', 'l', 'o'});
    const std::string missing = files.file("no-such-picture.bmp");
    PrinterSession session;
    ASSERT_GT(session.handle(), 0);
    zk_command_buffer *buffer = zk_create_command_buffer(16);
    ASSERT_NE(buffer, nullptr);
    zktest::StdoutCapture console;

    struct Row {
        const char *name;
        const char *path;
        int x, y, mode;
        int result;
    };
    const Row rows[] = {
        {"missing file", missing.c_str(), 0, 0, 0, ZK_ERR_RESOURCE},
        {"not a picture", not_a_picture.c_str(), 0, 0, 0, ZK_ERR_RESOURCE},
        {"missing file, mode 3", missing.c_str(), 0, 0, 3, ZK_ERR_RESOURCE},
        {"mode 3", black.c_str(), 0, 0, 3, ZK_ERR_PARAM},
        {"mode -1", black.c_str(), 0, 0, -1, ZK_ERR_PARAM},
        {"x -1", black.c_str(), -1, 0, 0, ZK_ERR_PARAM},
        {"y -1", black.c_str(), 0, -1, 0, ZK_ERR_PARAM},
        {"no path", nullptr, 0, 0, 0, ZK_ERR_PARAM},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(zk_tspl_print_image_bitmap(session.handle(), row.path, row.x, row.y, 128, row.mode), row.result);
        EXPECT_EQ(text_of(session.sent()), "");
        EXPECT_EQ(zk_cmd_tspl_print_image_bitmap(buffer, row.path, row.x, row.y, 128, row.mode), row.result);
        EXPECT_EQ(buffer->length, 0);
    }
    EXPECT_EQ(zk_cmd_tspl_print_image_bitmap(nullptr, missing.c_str(), 0, 0, 128, 0), ZK_ERR_PARAM);
    EXPECT_EQ(zk_cmd_tspl_print_image_bitmap(nullptr, black.c_str(), 0, 0, 128, 0), ZK_ERR_PARAM);
    // An unknown handle is the write's refusal, after the conversion.
    EXPECT_EQ(zk_tspl_print_image_bitmap(987654, black.c_str(), 0, 0, 128, 0), ZK_ERR_PARAM);
    EXPECT_EQ(zk_tspl_print_image_bitmap(987654, missing.c_str(), 0, 0, 128, 0), ZK_ERR_RESOURCE);
    zk_destroy_command_buffer(buffer);
    EXPECT_EQ(console.finish(), "");
}
