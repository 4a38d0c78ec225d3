// PNG and JPEG documents, decoded here rather than by PAPPL (whose PNG
// reader loops for good on some damaged files): stb decodes them within the
// library's picture limits; a picture wider than the paper (or larger than
// the label) is scaled down to fit, a smaller one printed dot for pixel,
// centred.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <stb_image.h>
#include <stb_image_resize.h>

#include "filters.h"
#include "job_output.h"
#include "job_queue.h"

namespace zkapp {
namespace {

// The library's limits on pictures.
constexpr long long kMostPixels = 1LL << 25;
constexpr int kMostSide = 16384;

} // namespace

bool filter_image(pappl_job_t *job, pappl_device_t *device, void *)
{
    JobClaim claim(job);
    if (!claim.owned()) return claim.owners_result(); // printed by the thread that claimed it
    const char *file = papplJobGetFilename(job);
    int w = 0, h = 0, channels = 0;
    if (!file || !stbi_info(file, &w, &h, &channels))
        return refuse_document(job, std::string("The picture cannot be read: ") + (stbi_failure_reason() ? stbi_failure_reason() : "unknown format") + ".");
    if (w <= 0 || h <= 0 || w > kMostSide || h > kMostSide || static_cast<long long>(w) * h > kMostPixels)
        return refuse_document(job, "The picture is " + std::to_string(w) + " x " + std::to_string(h) +
                               " pixels; at most 16384 a side and 2^25 in all are printed.");
    std::unique_ptr<unsigned char, StbFree> pixels(stbi_load(file, &w, &h, &channels, 2));
    if (!pixels) return refuse_document(job, std::string("The picture cannot be decoded: ") + stbi_failure_reason() + ".");
    // Grey and alpha onto white paper.
    std::vector<uint8_t> grey(static_cast<size_t>(w) * h);
    for (size_t i = 0; i < grey.size(); ++i) {
        const unsigned g = pixels.get()[2 * i], a = pixels.get()[2 * i + 1];
        grey[i] = static_cast<uint8_t>((g * a + 255u * (255u - a) + 127u) / 255u);
    }
    pixels.reset();

    const JobSettings settings = read_document_settings(job);
    if (!settings.model) return refuse_document(job, "The job's options or the printer's driver cannot be had.");

    // Fit: never wider than the print width, nor (labels) longer than the label.
    const int max_w = settings.width_dots, max_h = settings.max_length_dots;
    double scale = 1.0;
    if (w > max_w) scale = static_cast<double>(max_w) / w;
    if (h * scale > max_h) scale = static_cast<double>(max_h) / h;
    int out_w = w, out_h = h;
    if (scale < 1.0) {
        out_w = std::max(1, static_cast<int>(w * scale));
        out_h = std::max(1, static_cast<int>(h * scale));
        std::vector<uint8_t> scaled(static_cast<size_t>(out_w) * out_h);
        if (!stbir_resize_uint8(grey.data(), w, h, 0, scaled.data(), out_w, out_h, 0, 1))
            return refuse_document(job, "The picture could not be scaled to the paper.");
        grey.swap(scaled);
    }
    if (is_label(*settings.model)) {
        // A label-sized page with the picture in its middle.
        std::vector<uint8_t> label(static_cast<size_t>(max_w) * max_h, 255);
        const int left = (max_w - out_w) / 2, top = (max_h - out_h) / 2;
        for (int y = 0; y < out_h; ++y)
            std::copy_n(&grey[static_cast<size_t>(y) * out_w], out_w,
                        &label[static_cast<size_t>(y + top) * max_w + left]);
        grey.swap(label);
        out_w = max_w;
        out_h = max_h;
    }
    papplJobSetImpressions(job, 1);
    JobOutput out(job, device, settings);
    const int copies = is_label(*settings.model) ? 1 : settings.copies; // labels: PRINT 1,copies
    for (int copy = 0; copy < copies; ++copy)
        if (!out.page(grey.data(), out_w, out_h, out_w, copy + 1 == copies)) return false;
    papplJobSetImpressionsCompleted(job, 1);
    return out.end();
}

} // namespace zkapp
