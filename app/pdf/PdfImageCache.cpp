#include "pdf/PdfImageCache.h"

#include "core/Logger.h"
#include "pdf/PdfFonts.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <exception>
#include <vector>

namespace {

// The innermost open scope of this thread.
thread_local CPdfImageCacheScope* t_innermost = nullptr;

// Whether a file is a PNG libharu's loader cannot take: 16 bits a sample
// (written wrong) or Adam7-interlaced (refused). Read from its header.
bool NeedsOwnDecoding(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    // Signature, IHDR length and type, width, height, then bit depth (24),
    // colour type, compression, filter and interlace method (28).
    unsigned char header[29] = {};
    const size_t got = std::fread(header, 1, sizeof header, file);
    std::fclose(file);
    return got == sizeof header && png_sig_cmp(header, 0, 8) == 0 && (header[24] == 16 || header[28] == 1);
}

// A PNG decoded to 8 bits a channel: colour samples (gray or RGB) and,
// when the image has transparency, its alpha samples apart.
struct DecodedPng {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int colours = 0;  // 1 gray, 3 RGB
    bool alpha = false;
    std::vector<png_byte> pixels;  // rows of interleaved channels as libpng gives them
    std::vector<png_bytep> rows;
};

// libpng reports a fatal error by a long jump back into this function;
// nothing with a destructor lives between setjmp and the jump.
bool DecodePng(FILE* file, png_structp png, png_infop info, DecodedPng& out) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, file);
    png_read_info(png, info);
    const png_byte type = png_get_color_type(png, info);
    png_set_strip_16(png);
    if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (type == PNG_COLOR_TYPE_GRAY && png_get_bit_depth(png, info) < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    out.width = png_get_image_width(png, info);
    out.height = png_get_image_height(png, info);
    const png_byte channels = png_get_channels(png, info);
    out.alpha = channels == 2 || channels == 4;
    out.colours = channels >= 3 ? 3 : 1;
    const size_t rowBytes = png_get_rowbytes(png, info);
    out.pixels.resize(rowBytes * out.height);
    out.rows.resize(out.height);
    for (png_uint_32 y = 0; y < out.height; ++y) out.rows[y] = out.pixels.data() + y * rowBytes;
    png_read_image(png, out.rows.data());
    png_read_end(png, nullptr);
    return true;
}

// libharu writes the samples of a 16-bit PNG as 8-bit ones under a 16-bit
// declaration (wrong colours) and refuses interlaced ones: such a file is
// decoded here and handed over as raw 8-bit samples, its alpha as a soft
// mask. Null when libpng refuses it.
HPDF_Image LoadDecodedPng(HPDF_Doc document, const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return nullptr;
    // libpng's own handlers would print to the console; the caller logs.
    png_structp png = png_create_read_struct(
        PNG_LIBPNG_VER_STRING, nullptr, [](png_structp failed, png_const_charp) { png_longjmp(failed, 1); },
        [](png_structp, png_const_charp) {});
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    DecodedPng decoded;
    const bool read = info != nullptr && DecodePng(file, png, info, decoded);
    png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    std::fclose(file);
    if (!read || decoded.width == 0 || decoded.height == 0) return nullptr;
    const size_t count = static_cast<size_t>(decoded.width) * decoded.height;
    const int channels = decoded.colours + (decoded.alpha ? 1 : 0);
    std::vector<HPDF_BYTE> colour(count * static_cast<size_t>(decoded.colours));
    std::vector<HPDF_BYTE> alpha(decoded.alpha ? count : 0);
    for (size_t i = 0; i < count; ++i) {
        const png_byte* pixel = decoded.pixels.data() + i * static_cast<size_t>(channels);
        for (int c = 0; c < decoded.colours; ++c) colour[i * static_cast<size_t>(decoded.colours) + static_cast<size_t>(c)] = pixel[c];
        if (decoded.alpha) alpha[i] = pixel[decoded.colours];
    }
    const HPDF_ColorSpace space = decoded.colours == 3 ? HPDF_CS_DEVICE_RGB : HPDF_CS_DEVICE_GRAY;
    HPDF_Image image = HPDF_LoadRawImageFromMem(document, colour.data(), decoded.width, decoded.height, space, 8);
    if (image != nullptr && decoded.alpha) {
        HPDF_Image mask =
            HPDF_LoadRawImageFromMem(document, alpha.data(), decoded.width, decoded.height, HPDF_CS_DEVICE_GRAY, 8);
        if (mask != nullptr) HPDF_Image_AddSMask(image, mask);
    }
    return image;
}

HPDF_Image LoadUncached(HPDF_Doc document, const std::string& path, bool deferred) {
    // A missing file is no error: no libharu error is raised for it.
    if (!PdfInputFileExists(path)) return nullptr;
    try {
        HPDF_Image image = NeedsOwnDecoding(path) ? LoadDecodedPng(document, path)
                           : deferred            ? HPDF_LoadPngImageFromFile2(document, path.c_str())
                                                 : HPDF_LoadPngImageFromFile(document, path.c_str());
        if (image != nullptr) return image;
    } catch (const std::exception&) {
        // A broken image is skipped like a missing one.
    }
    HPDF_ResetError(document);
    LOG("[WARNING] The image \"%s\" could not be read - it is left out\n", path.c_str());
    return nullptr;
}

}  // namespace

HPDF_Image CPdfImageCache::Load(HPDF_Doc document, const std::string& path, bool deferred) {
    const auto found = m_images.find(path);
    if (found != m_images.end()) return found->second;
    ++m_loads;
    HPDF_Image image = LoadUncached(document, path, deferred);
    m_images.emplace(path, image);
    return image;
}

CPdfImageCacheScope::CPdfImageCacheScope(HPDF_Doc document) : m_document(document), m_outer(t_innermost) {
    t_innermost = this;
}

CPdfImageCacheScope::~CPdfImageCacheScope() { t_innermost = m_outer; }

HPDF_Image LoadPdfImage(HPDF_Doc document, const std::string& path, bool deferred) {
    if (path.empty()) return nullptr;
    for (CPdfImageCacheScope* scope = t_innermost; scope != nullptr; scope = scope->m_outer) {
        if (scope->m_document == document) return scope->m_cache.Load(document, path, deferred);
    }
    return LoadUncached(document, path, deferred);
}
