// PNG through libpng: any colour type, bit depth, interlacing and tRNS
// decode to 8-bit BGRA; encoding writes 8-bit RGB or RGBA.
//
// libpng reports errors by longjmp. The functions that call setjmp hold
// only plain data, and every C++ object with a destructor lives in a caller
// outside the jump, so a jump never skips a destructor.
#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "platform/image_file.h"
#include "platform/os.h"

namespace kove {
namespace {

struct PngSource {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

struct PngErrorText {
    char text[200];
};

void PngError(png_structp png, png_const_charp message) {
    auto* sink = static_cast<PngErrorText*>(png_get_error_ptr(png));
    std::snprintf(sink->text, sizeof sink->text, "%s", message);
    png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

void PngRead(png_structp png, png_bytep out, size_t length) {
    auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
    if (src->size - src->pos < length) png_error(png, "truncated data");
    std::memcpy(out, src->data + src->pos, length);
    src->pos += length;
}

struct PngSize {
    png_uint_32 w = 0, h = 0;
};

// Deflate cannot pack more than 1032 bytes into one.
constexpr uint64_t kMaxDeflateRatio = 1032;

DecodeOutcome ReadPng(png_structp png, png_infop info, size_t fileSize, const PixelAllocator& alloc,
                PngSize* size) {
    if (setjmp(png_jmpbuf(png))) return DecodeOutcome::LibraryError;
    png_set_user_limits(png, kMaxDecodeSide, kMaxDecodeSide);
    png_set_chunk_malloc_max(png, 16u << 20);
    png_read_info(png, info);
    int depth = 0, colour = 0;
    png_get_IHDR(png, info, &size->w, &size->h, &depth, &colour, nullptr, nullptr, nullptr);
    if (uint64_t(size->w) * size->h > uint64_t(kMaxDecodePixels)) return DecodeOutcome::TooLarge;
    // Compressed data below the least that could hold the pixels means the
    // header lies or the file is cut short: refuse before allocating.
    const uint64_t rawBytes =
        uint64_t(size->h) * ((uint64_t(size->w) * png_get_channels(png, info) * depth + 7) / 8);
    if (uint64_t(fileSize) * kMaxDeflateRatio < rawBytes) return DecodeOutcome::TooShort;

    if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (depth == 16) png_set_scale_16(png);
    if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    png_set_bgr(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);  // only when there is no alpha
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != size_t(size->w) * 4)
        png_error(png, "unexpected pixel layout after conversion");

    size_t pitch = 0;
    uint32_t* base = alloc(int(size->w), int(size->h), &pitch);
    if (!base) return DecodeOutcome::NoMemory;
    // Each pass fills in its own pixels of every row.
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < size->h; ++y)
            png_read_row(png, reinterpret_cast<png_bytep>(base + size_t(y) * pitch), nullptr);
    // A file cut off after its pixels still lacks its end chunk.
    png_read_end(png, nullptr);
    return DecodeOutcome::Ok;
}

struct PngSink {
    std::vector<uint8_t>* out;
    bool failed;
};

void PngWrite(png_structp png, png_bytep data, size_t length) {
    auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    try {
        sink->out->insert(sink->out->end(), data, data + length);
    } catch (...) {
        sink->failed = true;
    }
    if (sink->failed) png_error(png, "out of memory");
}

void PngFlush(png_structp) {}

bool WritePng(png_structp png, png_infop info, int w, int h, const uint32_t* pixels,
              size_t pitchPixels, bool keepAlpha) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8,
                 keepAlpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // zlib level 3: about 13% larger than the default level 6 on game
    // pictures, and more than twice as fast (screenshots are taken often).
    png_set_compression_level(png, 3);
    png_write_info(png, info);
    png_set_bgr(png);
    if (!keepAlpha) png_set_filler(png, 0, PNG_FILLER_AFTER);  // drops the fourth byte
    for (int y = 0; y < h; ++y)
        png_write_row(png, reinterpret_cast<png_const_bytep>(pixels + size_t(y) * pitchPixels));
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

bool DecodePng(const uint8_t* data, size_t size, const std::string& name,
               const PixelAllocator& alloc, std::string* error) {
    if (size < 8 || png_sig_cmp(data, 0, 8) != 0) return ImageFail(error, name, "not a PNG file");
    PngErrorText text{};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &text, PngError, PngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return ImageFail(error, name, "out of memory");
    }
    PngSource src{data, size, 0};
    png_set_read_fn(png, &src, PngRead);
    PngSize dims;
    const DecodeOutcome outcome = ReadPng(png, info, size, alloc, &dims);
    png_destroy_read_struct(&png, &info, nullptr);
    return FinishDecode(outcome, text.text, dims.w, dims.h, name, error);
}

namespace {

bool EncodePngNamed(const std::string& name, int w, int h, const uint32_t* pixels,
                    size_t pitchPixels, bool keepAlpha, std::vector<uint8_t>* out,
                    std::string* error) {
    out->clear();
    if (!CheckEncodeArgs(w, h, pixels, pitchPixels, name, error)) return false;
    PngErrorText text{};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &text, PngError, PngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return ImageFail(error, name, "out of memory");
    }
    PngSink sink{out, false};
    png_set_write_fn(png, &sink, PngWrite, PngFlush);
    const bool ok = WritePng(png, info, w, h, pixels, pitchPixels, keepAlpha);
    png_destroy_write_struct(&png, &info);
    if (!ok) {
        out->clear();
        return ImageFail(error, name, text.text);
    }
    return true;
}

}  // namespace

bool EncodePngMemory(int w, int h, const uint32_t* pixels, size_t pitchPixels, bool keepAlpha,
                     std::vector<uint8_t>* out, std::string* error) {
    return EncodePngNamed("PNG", w, h, pixels, pitchPixels, keepAlpha, out, error);
}

bool EncodePng(const std::string& path, int w, int h, const uint32_t* pixels, size_t pitchPixels,
               bool keepAlpha, std::string* error) {
    std::vector<uint8_t> bytes;
    if (!EncodePngNamed(path, w, h, pixels, pitchPixels, keepAlpha, &bytes, error)) return false;
    if (!WriteFileAtomic(path, bytes.data(), bytes.size()))
        return ImageFail(error, path, std::string("cannot write (") + std::strerror(errno) + ")");
    return true;
}

}  // namespace kove
