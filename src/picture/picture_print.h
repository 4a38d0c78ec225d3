// What the two ESC/POS picture printers share around the picture core: the
// prologue (argument check, decoding and its messages) and the 1B 40 sent
// ahead of a picture.
#ifndef ZEKORA_PICTURE_PICTURE_PRINT_H
#define ZEKORA_PICTURE_PICTURE_PRINT_H

#include "picture/picture_core.h"

namespace zekora {

// Checks the path and the threshold (0..255), decodes the file and prints
// its progress. ZK_OK with `picture` loaded; ZK_ERR_PARAM for a refused
// argument or an undecodable file, ZK_ERR_RESOURCE when the decoder had no
// memory or refused the size; nothing is sent either way.
int load_print_picture(const char *image_path, int threshold, DecodedPicture &picture);

// The result code for a picture that could not be decoded.
// The result code of a failed decode, with the calling thread's reason set
// (naming `path`, or the picture in memory when it is null).
int decode_failure_result(const DecodeError &error, const char *path = nullptr);

// Sends 1B 40 ahead of a picture. ZK_OK, or ZK_ERR_WRITE (with its message)
// when the write fails.
int send_picture_init(int handle);

} // namespace zekora

#endif
