// The stb_image decoder, compiled here and nowhere else, and the checks
// every picture passes before it reaches the decoder. STB_IMAGE_STATIC makes
// every stbi_ function static to this file; the picture stage reaches the
// decoder only through the functions of picture_decoder.h.
//
// The decoder is not safe on hostile files as it comes, so it is built and
// called here in a way that makes it so:
// - every block it takes comes zeroed from allocate_zeroed() and is refused
//   above kMaxDecoderBlock, and this file is built with automatic variables
//   zero-initialised, so a truncated or inconsistent file decodes to the
//   same pixels every time instead of showing earlier memory;
// - its internal assertions are compiled out in every build: hostile input
//   can reach them, and a failed assertion would end the calling program;
// - the PSD, HDR and PIC decoders are left out: PSD converts out-of-range
//   floats to bytes while undoing its white matte, HDR loops for ever on a
//   run length of 0 or a file cut short in its pixel data, and PIC converts
//   the result of a failed load and allocates from a header the size query
//   cannot read. Those are faults in the pixel data or in the decoder's own
//   flow, which no check of the header can rule out, and none of the three
//   formats is one that people send to a receipt or label printer;
// - picture_refusal() turns away the header values the remaining decoders
//   do not survive, and the size query refuses pictures beyond the limits
//   of picture_decoder.h before any pixel is allocated.
// One fault remains that no check before decoding can rule out: the JPEG
// bit reader, on entropy-coded data that ends inside a block, shifts the
// value 0 by 32 bits or more; the result is 0, and the sanitizer builds
// leave that one check out for this file (see the top CMakeLists.txt).
#include "picture/picture_decoder.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include "common/allocator.h"
#include "common/file_handle.h"
#include "picture/picture_checks.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_NO_PSD
#define STBI_NO_HDR
#define STBI_NO_PIC
#define STBI_NO_LINEAR
#define STBI_ASSERT(condition) ((void)0)
#define STBI_MAX_DIMENSIONS (zekora::kMaxPictureSide)
#define STBI_MALLOC(size) zekora::decoder_allocate(size)
#define STBI_REALLOC_SIZED(block, old_size, new_size) zekora::decoder_reallocate((block), (old_size), (new_size))
#define STBI_FREE(block) zekora::release_allocation(block)

namespace zekora {
namespace {

// Whether an allocation of the decoder failed (no memory, or a block above
// kMaxDecoderBlock) during this thread's current decode. Some of the
// decoder's paths report such a failure under another reason ("bad zlib
// header", "corrupt JPEG"...), so the result code is decided by this, not by
// the reason text.
thread_local bool decoder_allocation_failed = false;

void *decoder_allocate(std::size_t size)
{
    void *block = allocate_zeroed(size, kMaxDecoderBlock);
    if (!block) decoder_allocation_failed = true;
    return block;
}

void *decoder_reallocate(void *block, std::size_t old_size, std::size_t new_size)
{
    void *grown = reallocate_zeroed(block, old_size, new_size, kMaxDecoderBlock);
    if (!grown) decoder_allocation_failed = true;
    return grown;
}

} // namespace
} // namespace zekora

// The decoder is third-party code: its own warnings are not ours to fix.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wtype-limits"
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <stb_image.h>
#pragma GCC diagnostic pop

namespace zekora {
namespace {

// The last failure of this thread: the reason shown to the user and how a
// caller reports it. Plain values, so no thread-exit work is needed.
struct LastFailure {
    const char *reason;
    DecodeFailure kind;
};
thread_local LastFailure last_failure = {"unknown", DecodeFailure::undecodable};

const char kTooLarge[] = "too large";

uint8_t *fail(DecodeFailure kind, const char *reason)
{
    last_failure.kind = kind;
    last_failure.reason = reason ? reason : "unknown";
    return nullptr;
}

// What the decoder's own failure reasons mean for the caller. The decoder
// keeps its last reason across calls and fails without giving one on some
// damaged files (a GIF without a frame, some PNG chunk errors), so its
// reason is cleared before each call.
void clear_decoder_reason()
{
    stbi__g_failure_reason = nullptr;
    decoder_allocation_failed = false;
}

uint8_t *fail_with_decoder_reason()
{
    if (decoder_allocation_failed) return fail(DecodeFailure::out_of_memory, "outofmem");
    const char *reason = stbi_failure_reason();
    if (!reason || reason[0] == '\0') return fail(DecodeFailure::undecodable, "corrupt picture");
    if (reason && std::strcmp(reason, "outofmem") == 0) return fail(DecodeFailure::out_of_memory, reason);
    if (reason && std::strcmp(reason, kTooLarge) == 0) return fail(DecodeFailure::too_large, reason);
    return fail(DecodeFailure::undecodable, reason);
}

// A picture file's bytes. A regular file of at least kOwnPagesFrom bytes is
// read into pages of its own (an anonymous mapping: nothing changes for us
// when the file is cut short while it is read). A heap block that large,
// freed while the larger block of decoded pixels stays, makes the allocator
// give the top of its heap back to the system and fault it in again for the
// next picture, which costs more than reading the file. Smaller files, and
// files that are not regular (a pipe) or grow while they are read, go into
// a zeroed heap block.
constexpr std::size_t kOwnPagesFrom = std::size_t{1} << 20;

class FileBytes {
public:
    FileBytes() = default;
    ~FileBytes() { release(); }
    FileBytes(const FileBytes &) = delete;
    FileBytes &operator=(const FileBytes &) = delete;

    const uint8_t *data() const { return data_; }
    std::size_t size() const { return size_; }

    // Reads the whole file, at most kMaxDecoderBlock bytes. Sets the
    // failure and gives false when it cannot be read.
    bool read(const char *path);

private:
    bool read_into_pages(std::FILE *file, std::size_t capacity);
    bool read_into_heap(std::FILE *file, std::size_t capacity);
    void release()
    {
        if (mapped_length_ > 0)
            munmap(data_, mapped_length_);
        else
            release_allocation(data_);
        data_ = nullptr;
        size_ = mapped_length_ = 0;
    }

    uint8_t *data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t mapped_length_ = 0;
};

// True when the file fitted: the read stopped short of the room given.
bool FileBytes::read_into_pages(std::FILE *file, std::size_t capacity)
{
    void *pages = mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) return false;
    // Large pages where the system offers them: fewer faults while reading.
    madvise(pages, capacity, MADV_HUGEPAGE);
    const std::size_t used = std::fread(pages, 1, capacity, file);
    if (used < capacity) {
        data_ = static_cast<uint8_t *>(pages);
        size_ = used;
        mapped_length_ = capacity;
        return true;
    }
    munmap(pages, capacity);
    return false;
}

bool FileBytes::read_into_heap(std::FILE *file, std::size_t capacity)
{
    data_ = static_cast<uint8_t *>(allocate_zeroed(capacity, kMaxDecoderBlock));
    std::size_t used = 0;
    while (data_) {
        used += std::fread(data_ + used, 1, capacity - used, file);
        if (used < capacity) break;
        if (capacity >= kMaxDecoderBlock) {
            release();
            fail(DecodeFailure::too_large, kTooLarge);
            return false;
        }
        std::size_t larger = capacity < kMaxDecoderBlock / 2 ? capacity * 2 : kMaxDecoderBlock;
        void *grown = reallocate_zeroed(data_, capacity, larger, kMaxDecoderBlock);
        if (!grown) {
            release();
            break;
        }
        data_ = static_cast<uint8_t *>(grown);
        capacity = larger;
    }
    if (!data_) {
        fail(DecodeFailure::out_of_memory, "outofmem");
        return false;
    }
    size_ = used;
    return true;
}

bool FileBytes::read(const char *path)
{
    release();
    File file(path ? std::fopen(path, "rb") : nullptr);
    if (!file) {
        fail(DecodeFailure::undecodable, "can't fopen");
        return false;
    }
    struct stat info;
    std::size_t capacity = 1 << 16;
    bool regular = false;
    if (fstat(fileno(file.get()), &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= 0 &&
        static_cast<unsigned long long>(info.st_size) < kMaxDecoderBlock) {
        capacity = static_cast<std::size_t>(info.st_size) + 1; // + 1 to see the end
        regular = true;
    }
    bool read = regular && capacity > kOwnPagesFrom && read_into_pages(file.get(), capacity);
    if (!read) {
        // A file that grew while it was read is read anew into the heap.
        if (regular) std::rewind(file.get());
        if (!read_into_heap(file.get(), capacity)) return false;
    }
    if (std::ferror(file.get())) {
        release();
        fail(DecodeFailure::undecodable, "can't read");
        return false;
    }
    return true;
}

} // namespace

uint8_t *decode_picture_file(const char *path, int *width, int *height, int *channels)
{
    FileBytes file;
    if (!file.read(path)) return nullptr;
    return decode_picture_memory(file.data(), file.size(), width, height, channels);
}

uint8_t *decode_picture_memory(const uint8_t *data, std::size_t size, int *width, int *height,
                               int *channels)
{
    if (!data || size == 0) return fail(DecodeFailure::undecodable, "empty file");
    if (size > static_cast<std::size_t>(INT_MAX)) return fail(DecodeFailure::too_large, kTooLarge);
    if (const char *refusal = picture_refusal(data, size))
        return fail(DecodeFailure::undecodable, refusal);

    // The size from the header, before any pixel is allocated. A file whose
    // size cannot be read is refused: the decoder would otherwise allocate
    // from fields nobody has looked at. A top-down BMP gives its height as a
    // negative number.
    int w = 0, h = 0, c = 0;
    const int length = static_cast<int>(size);
    clear_decoder_reason();
    if (!stbi_info_from_memory(data, length, &w, &h, &c)) return fail_with_decoder_reason();
    const long long rows = h < 0 ? -static_cast<long long>(h) : h;
    if (w <= 0 || rows == 0) return fail(DecodeFailure::undecodable, "corrupt picture: no pixels");
    if (!within_picture_limits(w, rows)) return fail(DecodeFailure::too_large, kTooLarge);
    if (const char *refusal = pixel_bytes_refusal(data, size, w, rows))
        return fail(DecodeFailure::undecodable, refusal);

    clear_decoder_reason();
    uint8_t *pixels = stbi_load_from_memory(data, length, &w, &h, &c, 0);
    if (!pixels) return fail_with_decoder_reason();
    if (w <= 0 || h <= 0 || !within_picture_limits(w, h) || c < 1 || c > 4) {
        stbi_image_free(pixels);
        return fail(DecodeFailure::too_large, kTooLarge);
    }
    *width = w;
    *height = h;
    *channels = c;
    return pixels;
}

void free_picture_pixels(uint8_t *pixels)
{
    stbi_image_free(pixels);
}

const char *picture_failure_reason()
{
    return last_failure.reason;
}

DecodeFailure picture_failure_kind()
{
    return last_failure.kind;
}

} // namespace zekora
