// Zekora's benchmarks. Three modes over one data directory (see run.py):
//   --emit DIR    writes what every measured call produces, for the
//                 independent check of check_outputs.py;
//   --memory DIR  runs every call once under the heap probe and writes
//                 DIR/memory.json (peak live bytes, allocations, pauses);
//   DIR [benchmark flags]  first compares what every benchmark produces
//                 with the checked outputs (and stops on any difference),
//                 then times them with Google Benchmark.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <iconv.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#if defined(ZEKORA_BENCH_VIPS)
#include <vips/vips.h>
#endif

#include "floor_decoder.h"
#include "loopback_sink.h"
#include "picture/picture_core.h"
#include "picture/picture_fit.h"
#include "process_probes.h"
#include "zekora.h"

namespace {

using Bytes = std::vector<uint8_t>;
using zekora::PixelView;

// The same threshold goes to the core stages and to the library's image calls, except the 1-bit
// file, which is printed with 0, and the dithered band stage, which uses
// zekora::kDitheredThreshold. Changing it changes the produced bytes, so the checked outputs must
// be emitted and checked again.
constexpr int kThreshold = 128;

// Set by main before any loader runs. Paths are built by appending "/" and a name to it.
std::string g_dir;

// Gives the whole file as raw bytes, an empty vector for an empty file. A file that cannot be
// opened ends the program with status 2, so callers do not test for failure.
Bytes read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        std::exit(2);
    }
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Replaces the file's content. The directory must already exist, because ofstream does not create
// one; a failed open or write ends the program with status 2.
void write_file(const std::string &path, const Bytes &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(2);
    }
}

// --- pictures -------------------------------------------------------------------

struct Picture {
    std::string name; // photo-png, ...
    std::string path;
    Bytes file;
    // Rows from top to bottom with the channels interleaved, width * height * channels bytes.
    Bytes pixels; // as the floor decoder gives them
    // The channel count is the one the file holds, since the floor decoder asks stb_image for no
    // conversion.
    int width = 0, height = 0, channels = 0;

    // Passes a pointer into `pixels`, not a copy, so the Picture must stay in place and unchanged
    // while the view is used.
    PixelView view() const { return PixelView{pixels.data(), width, height, channels}; }
    // One byte per pixel. Both factors are widened first, so the product is computed in size_t and
    // not in int.
    std::size_t plane_size() const { return static_cast<std::size_t>(width) * static_cast<std::size_t>(height); }
};

// The subjects keep pointers to these elements, so nothing may be added or removed once
// define_subjects has run.
std::vector<Picture> g_pictures;
// Only the path is kept: this file is not decoded here but handed to zk_print_image.
std::string g_mono_bmp;

void load_pictures()
{
    // The first string becomes part of the benchmark names and output file names, the second is
    // the file under the data directory. define_subjects looks for "photo-png" by name to pick the
    // picture for the reductions.
    const char *files[][2] = {{"photo-png", "photo.png"},
                              {"photo-bmp", "photo.bmp"},
                              {"photo-jpg", "photo.jpg"},
                              {"receipt-png", "receipt.png"}};
    for (auto &f : files) {
        Picture p;
        p.name = f[0];
        p.path = g_dir + "/" + f[1];
        p.file = read_file(p.path);
        uint8_t *px = zkbench::floor_decode(p.file.data(), p.file.size(), &p.width, &p.height, &p.channels);
        if (!px) {
            std::fprintf(stderr, "cannot decode %s\n", p.path.c_str());
            std::exit(2);
        }
        // The pixels are copied so that stb_image's block can go back through its own free
        // function straight away. A 100 x 50 picture with 3 channels takes 15000 bytes.
        p.pixels.assign(px, px + p.plane_size() * static_cast<std::size_t>(p.channels));
        zkbench::floor_free(px);
        g_pictures.push_back(std::move(p));
    }
    g_mono_bmp = g_dir + "/photo-1bit.bmp";
}

// The 2000 x 14000 photos for the scaling, in grey and in colour, apart
// from the pictures every call runs on: each file and its grey plane.
struct TallPicture {
    std::string name;
    Bytes file;
    // The grey plane, width * height bytes, made once at load so that the scaling benchmarks time
    // no decoding.
    Bytes plane;
    int width = 0, height = 0;
};
std::vector<TallPicture> g_tall;

// Unlike load_pictures, this decodes with the library itself, because the scaling needs the
// library's grey plane and not the floor decoder's pixels.
void load_tall()
{
    for (const char *name : {"tall", "tall-rgb"}) {
        TallPicture t;
        // "tall" reads tall.png and is named "tall-png" in the benchmarks.
        t.name = std::string(name) + "-png";
        const std::string path = g_dir + "/" + name + ".png";
        t.file = read_file(path);
        zekora::DecodedPicture d;
        if (!d.decode_memory(t.file.data(), t.file.size())) {
            std::fprintf(stderr, "cannot decode %s\n", path.c_str());
            std::exit(2);
        }
        t.width = d.width();
        t.height = d.height();
        zekora::HeapBlock<uint8_t> plane = zekora::make_grey_plane(d.view());
        // The first factor is widened before multiplying; 2000 x 14000 gives 28000000 bytes. The
        // copy lets the library's block be released at the end of this pass.
        t.plane.assign(plane.get(), plane.get() + static_cast<std::size_t>(t.width) * t.height);
        g_tall.push_back(std::move(t));
    }
}

// Succeeds only if the file was opened, measured, mapped, read in full and decoded. Failures
// return false instead of ending the program, and the mapping and descriptor are released on those
// paths too.
bool decode_through_own_pages(const char *path)
{
    const int fd = open(path, O_RDONLY);
    if (fd < 0) return false;
    struct stat info;
    bool ok = false;
    // An empty file is refused here, since mmap fails for a length of zero.
    if (fstat(fd, &info) == 0 && info.st_size > 0) {
        const std::size_t size = static_cast<std::size_t>(info.st_size);
        void *pages = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pages != MAP_FAILED) {
            // Only a hint: if the kernel declines it, the mapping still works with ordinary pages,
            // so the result is not tested.
            madvise(pages, size, MADV_HUGEPAGE);
            std::size_t got = 0;
            ssize_t n;
            // read may return less than was asked for, so it is repeated from where the last one
            // ended. End of file or an error also ends the loop, and the test of `got` against
            // `size` below tells a full read from a short one.
            while (got < size && (n = read(fd, static_cast<char *>(pages) + got, size - got)) > 0)
                got += static_cast<std::size_t>(n);
            zekora::DecodedPicture d;
            ok = got == size && d.decode_memory(static_cast<const uint8_t *>(pages), size);
            munmap(pages, size);
        }
    }
    close(fd);
    return ok;
}

// --- the job -----------------------------------------------------------------------

enum class JobStep { init, bold, align, text, barcode, qrcode, cut };

struct JobOp {
    JobStep step;
    // What followed the tab, with \n already turned into line feeds. For bold, align and cut,
    // build_job uses just the first character, as a digit.
    std::string arg;
};
// In the order of the file, which is the order of the commands. ConversionFloor keeps pointers to
// the arguments, so the list must not change after define_subjects.
std::vector<JobOp> g_job;

// Reads one step per line: its name, a tab, its argument. An unknown name ends the program, so a
// job is not silently measured with a step left out.
void load_job()
{
    std::ifstream in(g_dir + "/job.ops");
    std::string line;
    while (std::getline(in, line)) {
        // Without a tab, find gives npos: the first substr then takes the whole line as the name,
        // and npos + 1 wraps to 0, so the argument is the whole line as well. A bare "init" works
        // this way, as build_job ignores the argument of that step.
        const auto tab = line.find('\t');
        static const std::map<std::string, JobStep> steps = {
            {"init", JobStep::init}, {"bold", JobStep::bold},       {"align", JobStep::align}, {"text", JobStep::text},
            {"barcode", JobStep::barcode}, {"qrcode", JobStep::qrcode}, {"cut", JobStep::cut}};
        const auto step = steps.find(line.substr(0, tab));
        if (step == steps.end()) {
            std::fprintf(stderr, "unknown job step: %s\n", line.c_str());
            std::exit(2);
        }
        JobOp op{step->second, line.substr(tab + 1)};
        std::string arg;
        // Turns the two characters backslash and n into one line feed, so a text with line breaks
        // fits on one line of the file. Any other backslash is copied as it is, including one at
        // the end: the four characters a, backslash, n, b become three.
        for (std::size_t i = 0; i < op.arg.size(); ++i) {
            if (op.arg[i] == '\\' && i + 1 < op.arg.size() && op.arg[i + 1] == 'n') {
                arg += '\n';
                ++i;
            } else {
                arg += op.arg[i];
            }
        }
        op.arg = arg;
        g_job.push_back(op);
    }
}

// Appends the steps in order and stops at the first one the library refuses. It does not empty the
// buffer first, so a kept buffer depends on the send of the previous job to do that.
bool build_job(zk_command_buffer *b)
{
    int rc = ZK_OK;
    for (const JobOp &op : g_job) {
        switch (op.step) {
        case JobStep::text: rc = zk_cmd_add_text_gbk(b, op.arg.c_str()); break;
        // The digit's character becomes its value: "1" gives 1.
        case JobStep::bold: rc = zk_cmd_set_bold(b, static_cast<uint8_t>(op.arg[0] - '0')); break;
        case JobStep::align: rc = zk_cmd_set_alignment(b, static_cast<uint8_t>(op.arg[0] - '0')); break;
        case JobStep::barcode:
            // The length is passed in 8 bits, so a barcode's argument must be at most 255 bytes
            // long.
            rc = zk_cmd_print_barcode(b, reinterpret_cast<const uint8_t *>(op.arg.data()),
                                      static_cast<uint8_t>(op.arg.size()));
            break;
        case JobStep::qrcode: rc = zk_cmd_print_qrcode(b, 0, 1, op.arg.c_str()); break;
        case JobStep::init: rc = zk_cmd_init(b); break;
        case JobStep::cut: rc = zk_cmd_cut_paper(b, op.arg[0] - '0'); break;
        }
        if (rc != ZK_OK) return false;
    }
    return true;
}

// Builds the job in the command buffer and sends it (which empties it).
bool build_and_send_job(int handle, zk_command_buffer *b)
{
    // The order of the tests matters: a missing buffer is not filled, and a job that was only
    // partly built is not sent.
    return b && build_job(b) && zk_send_command_buffer(handle, b) == ZK_OK;
}

// The job in a command buffer of its own, created with the default
// capacity and destroyed after the send.
bool run_job(int handle)
{
    zk_command_buffer *b = zk_create_command_buffer(0);
    const bool sent = build_and_send_job(handle, b);
    zk_destroy_command_buffer(b);
    return sent;
}

// A command buffer kept from job to job, as a print server keeps one: the
// send leaves its block in place.
struct KeptBuffer {
    // Owned by this struct alone, so it must not be copied: two copies would destroy the same
    // buffer. The benchmark's closure shares one instance through a shared_ptr.
    zk_command_buffer *buffer = zk_create_command_buffer(0);
    ~KeptBuffer() { zk_destroy_command_buffer(buffer); }
};

// The floor of the job: the same NUL-terminated texts measured and
// converted with one descriptor into a block sized once.
struct ConversionFloor {
    // iconv_open takes the target encoding first, so this converts from UTF-8 to GBK.
    iconv_t cd = iconv_open("GBK", "UTF-8");
    // Pointers into g_job, so the job must be loaded before this is constructed. Barcode arguments
    // are left out, as they are passed on as raw bytes.
    std::vector<const std::string *> texts;
    Bytes out;
    ConversionFloor()
    {
        std::size_t longest = 0;
        for (const JobOp &op : g_job)
            if (op.step == JobStep::text || op.step == JobStep::qrcode) {
                texts.push_back(&op.arg);
                longest = std::max(longest, op.arg.size());
            }
        // A GBK character takes at most two bytes and a UTF-8 one at least one, so twice the
        // longest input is enough. A longest text of 30 bytes gives a block of 61, and the added
        // byte keeps the block from being empty.
        out.resize(2 * longest + 1);
    }
    ~ConversionFloor() { iconv_close(cd); }
    // Converts the texts one after another into the same block, each overwriting the last, and
    // returns the total of converted bytes so that the caller has a result to keep alive.
    std::size_t run()
    {
        std::size_t total = 0;
        for (const std::string *t : texts) {
            // iconv's interface wants a non-const input pointer, but it does not write to the
            // text.
            char *in = const_cast<char *>(t->c_str());
            std::size_t in_left = std::strlen(in);
            char *dst = reinterpret_cast<char *>(out.data());
            std::size_t out_left = out.size();
            iconv(cd, &in, &in_left, &dst, &out_left);
            // iconv lowers out_left by what it wrote: a block of 61 bytes with 41 left means 20
            // bytes were produced.
            total += out.size() - out_left;
        }
        return total;
    }
};

// --- what each measured call produces ------------------------------------------------

zkbench::LoopbackSink *g_sink;

// One measured operation: `run` does it once on an open sink handle (or
// without one) and says whether it succeeded; `output` does it once and
// gives the bytes it produced, for the check.
struct Subject {
    std::string name;   // e.g. call/1b2a/photo-png
    std::string output; // file under DIR/out, empty when nothing is checked
    // The argument is the sink handle, or 0 for a subject that uses no sink.
    std::function<bool(int)> run;
    // May be left empty only when `output` is empty, since emit and outputs_match call it for
    // subjects with an output name.
    std::function<Bytes()> produce;
    // Tells memory and register_benchmarks to open a connection before the call and close it
    // afterwards, outside what is measured.
    bool needs_sink = false;
};

// Several subjects may share one output name: emit writes the file from the first of them, and
// outputs_match holds all of them to it. The benchmarks keep pointers to the elements, so the list
// must be complete before register_benchmarks.
std::vector<Subject> g_subjects;

// Runs the call on a fresh connection that keeps its bytes. They are complete only once the
// connection is closed, so the result comes from close and not from the call.
Bytes sink_output(const std::function<bool(int)> &call)
{
    const int h = g_sink->connect(true);
    if (h <= 0 || !call(h)) {
        std::fprintf(stderr, "call failed\n");
        std::exit(2);
    }
    return g_sink->close(h);
}

// The timed run and the checked output use the same closure, so what is compared is what is
// measured; only the connection differs.
void add_call(const std::string &name, const std::string &output, std::function<bool(int)> call)
{
    Subject s;
    s.name = name;
    s.output = output;
    s.run = call;
    s.produce = [call] { return sink_output(call); };
    s.needs_sink = true;
    g_subjects.push_back(s);
}

// For work that needs no connection: needs_sink stays false and `run` ignores its argument.
// Passing nullptr for `produce` goes with an empty output name.
void add_local(const std::string &name, const std::string &output, std::function<bool(int)> run,
               std::function<Bytes()> produce)
{
    Subject s;
    s.name = name;
    s.output = output;
    s.run = run;
    s.produce = produce;
    g_subjects.push_back(s);
}

// A stage of the core: `work` fills `result`, whose first `size` bytes
// (all of them by default) are what is checked.
void add_stage(const std::string &name, const std::string &output, std::function<void()> work,
               std::shared_ptr<Bytes> result, std::size_t size = 0)
{
    // The default is settled now, at registration, so `result` must already have its final size.
    if (size == 0) size = result->size();
    add_local(name, output, [work](int) {
        work();
        // Makes the compiler treat the written block as read, so that it cannot drop the stage's
        // stores.
        benchmark::ClobberMemory();
        return true;
    }, [work, result, size] {
        // The work is done again before copying, because stages share result blocks and another
        // one may have written to this one since.
        work();
        return Bytes(result->begin(), result->begin() + static_cast<std::ptrdiff_t>(size));
    });
}

// The closures hold pointers into g_pictures and g_tall and share the work blocks through
// shared_ptr, so the blocks live as long as the subjects. The pictures and the job must be loaded
// first, as sizes, planes and texts are taken from them here.
void define_subjects()
{
    for (const Picture &p : g_pictures) {
        const Picture *pic = &p;
        const std::string out = p.name + ".";
        add_local("decode/floor/" + p.name, "", [pic](int) {
            int w, h, c;
            uint8_t *px = zkbench::floor_decode(pic->file.data(), pic->file.size(), &w, &h, &c);
            benchmark::DoNotOptimize(px);
            zkbench::floor_free(px);
            return px != nullptr;
        }, nullptr);
        add_local("decode/library/" + p.name, "", [pic](int) {
            zekora::DecodedPicture d;
            return d.decode_memory(pic->file.data(), pic->file.size());
        }, nullptr);
        add_local("decode/library-file/" + p.name, "", [pic](int) {
            zekora::DecodedPicture d;
            return d.decode_file(pic->path.c_str());
        }, nullptr);
        // The same path read into pages mapped for the read alone (not the
        // heap), then decoded from memory by the library's decoder: what a
        // path costs when the file's block cannot disturb the heap.
        add_local("decode/library-own-pages/" + p.name, "", [pic](int) {
            return decode_through_own_pages(pic->path.c_str());
        }, nullptr);

        // The core's stages on the decoded pixels, into blocks made once.
        auto plane = std::make_shared<Bytes>(p.plane_size());
        int bands = 0, stream_size = 0, record = 0, row_bytes = 0, batch = 0, tspl_size = 0, wb = 0, hex_size = 0;
        // The order counts: hex_text_size needs the tspl_size that the test before it fills in. A
        // picture the library finds out of range ends the program here, before blocks are made
        // from unset sizes.
        if (!zekora::band_stream_size(p.width, p.height, &bands, &stream_size) ||
            !zekora::row_batch_size(p.width, &row_bytes, &record, &batch) ||
            !zekora::tspl_bitmap_size(p.width, p.height, &wb, &tspl_size) ||
            !zekora::hex_text_size(tspl_size, &hex_size)) {
            std::fprintf(stderr, "%s: sizes out of range\n", p.name.c_str());
            std::exit(2);
        }
        auto stream = std::make_shared<Bytes>(static_cast<std::size_t>(stream_size));
        // One record for each row of the picture, as the stage encodes all rows from 0 to the
        // height in one go.
        auto rows = std::make_shared<Bytes>(static_cast<std::size_t>(record) * static_cast<std::size_t>(p.height));
        auto scratch = std::make_shared<Bytes>(static_cast<std::size_t>(p.width));
        auto tspl = std::make_shared<Bytes>(static_cast<std::size_t>(tspl_size));
        auto hex = std::make_shared<Bytes>(static_cast<std::size_t>(hex_size));
        // Fills the plane and the bitmap that later stages only read. Without this, core/bands,
        // core/tspl-bitmap or core/hex-text would work on zeros when a benchmark filter leaves out
        // the stage that writes their input.
        zekora::write_grey_plane(pic->view(), plane->data());
        zekora::encode_tspl_bitmap(plane->data(), p.width, p.height, kThreshold, tspl->data());

        add_stage("core/grey-plane/" + p.name, out + "grey", [pic, plane] {
            zekora::write_grey_plane(pic->view(), plane->data());
        }, plane);
        add_stage("core/bands/" + p.name, out + "bands", [pic, plane, stream] {
            zekora::encode_band_stream(plane->data(), pic->width, pic->height, kThreshold, stream->data());
        }, stream);
        // What the peer is compared with: decoded pixels to the band stream.
        add_stage("core/grey+bands/" + p.name, out + "bands", [pic, plane, stream] {
            zekora::write_grey_plane(pic->view(), plane->data());
            zekora::encode_band_stream(plane->data(), pic->width, pic->height, kThreshold, stream->data());
        }, stream);
        // Starts from the decoded pixels with a scratch block one row wide, and so does not touch
        // the shared plane.
        add_stage("core/grey+row-records/" + p.name, out + "rows", [pic, rows, scratch] {
            zekora::encode_row_records(pic->view(), 0, pic->height, kThreshold, scratch->data(), rows->data());
        }, rows);
        add_stage("core/tspl-bitmap/" + p.name, out + "tspl", [pic, plane, tspl] {
            zekora::encode_tspl_bitmap(plane->data(), pic->width, pic->height, kThreshold, tspl->data());
        }, tspl);
        // The text's terminating zero is not part of the checked bytes.
        add_stage("core/hex-text/" + p.name, out + "hex", [tspl, hex] {
            zekora::encode_hex_text(tspl->data(), static_cast<int>(tspl->size()), reinterpret_cast<char *>(hex->data()));
        }, hex, hex->size() - 1);

        // The whole printers and converters.
        const std::string path = p.path;
        add_call("call/1b2a/" + p.name, out + "call-1b2a",
                 [path](int h) { return zk_print_image_1b2a(h, path.c_str(), kThreshold) == ZK_OK; });
        add_call("call/universal/" + p.name, out + "call-universal",
                 [path](int h) { return zk_print_image_universal(h, path.c_str(), kThreshold) == ZK_OK; });
        // The library returns a malloc block that the caller frees, and its byte count in `n`.
        // Each run allocates and frees one, so this cost is part of the measurement.
        add_local("call/tspl-binary/" + p.name, out + "call-tspl-binary", [path](int) {
            int w, h, n;
            uint8_t *bitmap = zk_convert_image_to_tspl_bitmap_binary(path.c_str(), kThreshold, &w, &h, &n);
            std::free(bitmap);
            return bitmap != nullptr;
        }, [path] {
            int w, h, n;
            uint8_t *bitmap = zk_convert_image_to_tspl_bitmap_binary(path.c_str(), kThreshold, &w, &h, &n);
            Bytes b(bitmap, bitmap + n);
            std::free(bitmap);
            return b;
        });
        add_local("call/tspl-hex/" + p.name, out + "call-tspl-hex", [path](int) {
            int w, h;
            char *text = zk_convert_image_to_tspl_bitmap(path.c_str(), kThreshold, &w, &h);
            std::free(text);
            return text != nullptr;
        }, [path] {
            int w, h;
            char *text = zk_convert_image_to_tspl_bitmap(path.c_str(), kThreshold, &w, &h);
            // The text is measured by its terminating zero, which is left out of the checked
            // bytes, as in core/hex-text.
            Bytes b(text, text + std::strlen(text));
            std::free(text);
            return b;
        });
    }
    // The reductions on the photo's grey plane, each run on a fresh copy of
    // it (the copy is timed on its own), and Floyd-Steinberg as a band
    // printer would use it, for the peer.
    for (const Picture &p : g_pictures) {
        if (p.name != "photo-png") continue;
        const Picture *pic = &p;
        auto plane = std::make_shared<Bytes>(p.plane_size());
        zekora::write_grey_plane(pic->view(), plane->data());
        // Shared by the copy, the reductions and the combined stage. That works because each of
        // them overwrites the whole block before using it.
        auto work = std::make_shared<Bytes>(p.plane_size());
        add_stage("core/plane-copy/" + p.name, "", [plane, work] {
            std::memcpy(work->data(), plane->data(), plane->size());
        }, work);
        const std::pair<const char *, zekora::Reduction> methods[] = {
            {"floyd-steinberg", zekora::Reduction::floyd_steinberg},
            {"atkinson", zekora::Reduction::atkinson},
            {"ordered", zekora::Reduction::ordered}};
        for (const auto &m : methods) {
            const zekora::Reduction method = m.second;
            // Only Floyd-Steinberg has an output to check, photo-png.fs; the other methods are
            // timed without a comparison.
            add_stage(std::string("core/dither-") + m.first + "/" + p.name,
                      method == zekora::Reduction::floyd_steinberg ? p.name + ".fs" : "", [pic, plane, work, method] {
                          // dither_plane changes the plane in place, so without a fresh copy the
                          // second iteration would start from a plane that is already reduced.
                          std::memcpy(work->data(), plane->data(), plane->size());
                          zekora::dither_plane(work->data(), pic->width, pic->height, method);
                      }, work);
        }
        int bands = 0, stream_size = 0;
        // The result is not tested, as the same width and height already passed this call in the
        // loop above.
        zekora::band_stream_size(p.width, p.height, &bands, &stream_size);
        auto stream = std::make_shared<Bytes>(static_cast<std::size_t>(stream_size));
        add_stage("core/grey+fs+bands/" + p.name, "", [pic, work, stream] {
            // The grey plane is written straight into the work block, so `plane` stays undithered
            // for the other stages.
            zekora::write_grey_plane(pic->view(), work->data());
            zekora::dither_plane(work->data(), pic->width, pic->height, zekora::Reduction::floyd_steinberg);
            zekora::encode_band_stream(work->data(), pic->width, pic->height, zekora::kDitheredThreshold,
                                       stream->data());
        }, stream);
    }

    // Scaling the tall photos' grey planes to 576 dots, against their decode.
    for (const TallPicture &t : g_tall) {
        const TallPicture *tall = &t;
        add_local("decode/library/" + t.name, "", [tall](int) {
            zekora::DecodedPicture d;
            return d.decode_memory(tall->file.data(), tall->file.size());
        }, nullptr);
        add_local("core/scale-576/" + t.name, "", [tall](int) {
            int w = 0, h = 0;
            if (!zekora::fitted_size(tall->width, tall->height, 576, false, &w, &h)) return false;
            // The library allocates the scaled plane in each run, so that allocation is part of
            // the time.
            zekora::HeapBlock<uint8_t> scaled =
                zekora::scale_grey_plane(tall->plane.data(), tall->width, tall->height, tall->width, w, h);
            benchmark::DoNotOptimize(scaled.get());
            return scaled != nullptr;
        }, nullptr);
#if defined(ZEKORA_BENCH_VIPS)
        // libvips on one thread, the same kernel (cubic, Catmull-Rom) and
        // the same output size, from the same plane in memory to memory.
        add_local("core/scale-576-vips/" + t.name, "", [tall](int) {
            int w = 0, h = 0;
            if (!zekora::fitted_size(tall->width, tall->height, 576, false, &w, &h)) return false;
            // libvips does not copy this memory, so the plane must outlive `in`; it belongs to
            // g_tall and does.
            VipsImage *in = vips_image_new_from_memory(tall->plane.data(), tall->plane.size(), tall->width,
                                                       tall->height, 1, VIPS_FORMAT_UCHAR);
            VipsImage *out = nullptr;
            // vips_reduce takes shrink factors and not sizes: 2000 dots brought to 576 is a factor
            // of about 3.47. Dividing by the library's own w and h aims both at the same output
            // size.
            bool ok = in && vips_reduce(in, &out, static_cast<double>(tall->width) / w,
                                        static_cast<double>(tall->height) / h, "kernel", VIPS_KERNEL_CUBIC,
                                        nullptr) == 0;
            size_t size = 0;
            // libvips works lazily: vips_reduce only sets up the operation, and the pixels are
            // computed here. Leaving this out would time almost nothing.
            void *pixels = ok ? vips_image_write_to_memory(out, &size) : nullptr;
            // libvips derives the output size from the factors, so it is checked that both sides
            // produced the same number of pixels.
            ok = pixels && out->Xsize == w && out->Ysize == h;
            g_free(pixels);
            if (out) g_object_unref(out);
            if (in) g_object_unref(in);
            return ok;
        }, nullptr);
#endif
    }

    add_call("call/bmp-rows/photo-1bit-bmp", "photo-1bit-bmp.call-bmp-rows",
             [](int h) { return zk_print_image(h, g_mono_bmp.c_str(), 0) == ZK_OK; });

    add_call("job/receipt-10000-lines", "job.call", [](int h) { return run_job(h); });
    auto kept = std::make_shared<KeptBuffer>();
    // Shares job.call with the subject above: a buffer reused from job to job must send the same
    // bytes as a new one.
    add_call("job/receipt-10000-lines-kept-buffer", "job.call",
             [kept](int h) { return build_and_send_job(h, kept->buffer); });
    auto floor = std::make_shared<ConversionFloor>();
    add_local("job/conversion-floor", "", [floor](int) {
        benchmark::DoNotOptimize(floor->run());
        return true;
    }, nullptr);
}

// --- modes ---------------------------------------------------------------------------

void emit()
{
    const std::string dir = g_dir + "/out";
    for (const Picture &p : g_pictures) {
        // The decoded pixels go out with their dimensions, a line such as "640 480 3", so that the
        // check can start from the pixels without this program.
        write_file(dir + "/" + p.name + ".pixels", p.pixels);
        std::ofstream info(dir + "/" + p.name + ".info");
        info << p.width << " " << p.height << " " << p.channels << "\n";
    }
    std::map<std::string, bool> written;
    for (const Subject &s : g_subjects) {
        // Looking a name up adds it as false, so the first subject with that name writes the file
        // and later ones are skipped.
        if (s.output.empty() || written[s.output]) continue;
        write_file(dir + "/" + s.output, s.produce());
        written[s.output] = true;
    }
}

// Every benchmark's output against the checked files; false on any
// difference or when the files were never checked.
bool outputs_match()
{
    const std::string dir = g_dir + "/out";
    // Only the presence of this file is tested, not its content.
    std::ifstream verified(dir + "/VERIFIED");
    if (!verified) {
        std::fprintf(stderr, "outputs were never checked (no %s/VERIFIED)\n", dir.c_str());
        return false;
    }
    bool ok = true;
    for (const Subject &s : g_subjects) {
        if (s.output.empty()) continue;
        // Subjects that share a file are each produced and compared. The loop goes on after a
        // difference, so one run reports them all, but a missing output file ends the program in
        // read_file.
        if (s.produce() != read_file(dir + "/" + s.output)) {
            std::fprintf(stderr, "%s: output differs from the checked %s\n", s.name.c_str(), s.output.c_str());
            ok = false;
        }
    }
    return ok;
}

void memory()
{
    std::ostringstream json;
    json << "{\n";
    bool first = true;
    for (const Subject &s : g_subjects) {
        // rfind with position 0 looks for the prefix only. The core stages write into blocks made
        // beforehand, so only the decoders, calls and jobs are probed, along with the scaling-free
        // subjects of other prefixes.
        if (s.name.rfind("core/", 0) == 0) continue;
        int handle = 0;
        // Connected before the probe starts and closed after it stops, so the sink's setup is not
        // counted as the library's memory. The bytes are thrown away, so that they do not add to
        // the live heap.
        if (s.needs_sink) handle = g_sink->connect(false);
        // Once to warm up (the thread's conversion descriptor, stdio), then
        // the measured call.
        s.run(handle);
        // The pause counter runs from the start of the process, so the call's share is a
        // difference: 5000 before and 12000 after gives 7000.
        const std::int64_t paused = zkbench::paused_microseconds();
        zkbench::heap_probe_start();
        const bool ok = s.run(handle);
        const zkbench::HeapFigures f = zkbench::heap_probe_stop();
        const std::int64_t pause = zkbench::paused_microseconds() - paused;
        if (s.needs_sink) g_sink->close(handle);
        json << (first ? "" : ",\n") << "  \"" << s.name << "\": {\"ok\": " << (ok ? "true" : "false")
             << ", \"peak_bytes\": " << f.peak_bytes << ", \"allocations\": " << f.allocations
             << ", \"pause_us\": " << pause << "}";
        first = false;
    }
    json << "\n}\n";
    const std::string text = json.str();
    write_file(g_dir + "/memory.json", Bytes(text.begin(), text.end()));
}

void register_benchmarks()
{
    for (const Subject &s : g_subjects) {
        const Subject *subject = &s;
        // Google Benchmark may enter this function several times while it settles the number of
        // iterations, and each entry opens and closes a connection of its own, outside the timed
        // loop.
        benchmark::RegisterBenchmark(s.name.c_str(), [subject](benchmark::State &state) {
            int handle = 0;
            if (subject->needs_sink) handle = g_sink->connect(false);
            const std::int64_t paused = zkbench::paused_microseconds();
            for (auto _ : state)
                if (!subject->run(handle)) state.SkipWithError("call failed");
            // kAvgIterations divides the total by the iterations: 60000 microseconds over 30
            // iterations is 60 ms in all, shown as 2 ms.
            state.counters["pause_ms"] = benchmark::Counter(
                static_cast<double>(zkbench::paused_microseconds() - paused) / 1000.0, benchmark::Counter::kAvgIterations);
            if (subject->needs_sink) g_sink->close(handle);
        })->Unit(benchmark::kMillisecond);
    }
}

} // namespace

// Ends with 2 for wrong usage or failed setup, 1 when the outputs do not match the checked ones,
// and 0 otherwise.
int main(int argc, char **argv)
{
    std::string mode;
    int first_flag = 2;
    // A mode counts only when a directory follows. A lone --emit, or a flag where DIR belongs,
    // falls through to the usage message.
    if (argc >= 3 && (std::strcmp(argv[1], "--emit") == 0 || std::strcmp(argv[1], "--memory") == 0)) {
        mode = argv[1];
        g_dir = argv[2];
    } else if (argc >= 2 && argv[1][0] != '-') {
        g_dir = argv[1];
    } else {
        std::fprintf(stderr, "usage: %s [--emit|--memory] DIR [benchmark flags]\n", argv[0]);
        return 2;
    }
    // The printers report their progress on standard output: it goes
    // nowhere, and the benchmark's own table goes to standard error.
    std::fflush(stdout);
    const int devnull = open("/dev/null", O_WRONLY);
    // Replacing descriptor 1 itself silences whatever writes to standard output in this process,
    // printf and write alike.
    dup2(devnull, 1);
    close(devnull);

#if defined(ZEKORA_BENCH_VIPS)
    if (VIPS_INIT(argv[0]) != 0) return 2;
    // One thread, for a fair comparison, and no operation cache, so that repeating the same
    // reduction computes it again instead of returning a stored result.
    vips_concurrency_set(1);
    vips_cache_set_max(0);
#endif
    load_pictures();
    load_tall();
    load_job();
    // Lives in main and so outlasts the three modes, which reach it through g_sink.
    zkbench::LoopbackSink sink;
    g_sink = &sink;
    define_subjects();

    // Comes before the comparison, because this mode writes the very files that outputs_match
    // reads.
    if (mode == "--emit") {
        emit();
        return 0;
    }
    // Guards both the memory and the timing mode, so no figures are given for calls whose output
    // has changed.
    if (!outputs_match()) return 1;
    if (mode == "--memory") {
        memory();
        return 0;
    }

    // Google Benchmark expects the program's name ahead of its flags, so the name takes DIR's
    // slot. With the arguments program, DIR and three flags, argc is 5, bench_argc is 4 and
    // bench_argv starts at the old DIR.
    argv[first_flag - 1] = argv[0];
    int bench_argc = argc - first_flag + 1;
    char **bench_argv = argv + first_flag - 1;
    benchmark::Initialize(&bench_argc, bench_argv);
    register_benchmarks();
    benchmark::ConsoleReporter display;
    display.SetOutputStream(&std::cerr);
    display.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&display);
    benchmark::Shutdown();
    return 0;
}
