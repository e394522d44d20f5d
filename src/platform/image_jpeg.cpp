// JPEG through libjpeg-turbo, with our own error manager: a fatal error
// longjmps back to us (the library's default would exit the process), and a
// file whose data ends early (cut short, or a header that promises more
// pixels than the data holds) is an error rather than a picture padded with
// grey.
//
// As with PNG, the functions that call setjmp hold only plain data.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

#include "platform/image_file.h"

namespace kove {
namespace {

// A progressive file may have any number of scans; past this many it is
// taken as hostile (each scan costs a pass over the whole picture).
constexpr int kMaxScans = 1000;

struct JpegError {
    jpeg_error_mgr mgr;  // first, so the library's pointer is ours
    jmp_buf jump;
    bool tooManyScans;
    char text[JMSG_LENGTH_MAX];
};

[[noreturn]] void JpegErrorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    if (err->tooManyScans)
        std::snprintf(err->text, sizeof err->text, "too many scans");
    else
        (*cinfo->err->format_message)(cinfo, err->text);
    std::longjmp(err->jump, 1);
}

void JpegEmitMessage(j_common_ptr cinfo, int level) {
    // Warnings are ignored except the two that say the data ran out: the
    // library would fill the rest of the picture with grey and go on.
    const int code = cinfo->err->msg_code;
    if (level < 0 && (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER)) JpegErrorExit(cinfo);
}

void JpegOutputMessage(j_common_ptr) {}

void JpegProgress(j_common_ptr cinfo) {
    if (!cinfo->is_decompressor) return;
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number > kMaxScans) {
        reinterpret_cast<JpegError*>(cinfo->err)->tooManyScans = true;
        JpegErrorExit(cinfo);
    }
}

// Clears a (de)compressor and points it at our error manager.
template <typename Info>
void PrepareJpeg(Info* cinfo, JpegError* err) {
    std::memset(cinfo, 0, sizeof *cinfo);
    cinfo->err = jpeg_std_error(&err->mgr);
    err->mgr.error_exit = JpegErrorExit;
    err->mgr.emit_message = JpegEmitMessage;
    err->mgr.output_message = JpegOutputMessage;
    err->tooManyScans = false;
    err->text[0] = 0;
}

// CMYK as Adobe writes it (inverted) or plainly, to BGRA.
void CmykToBgra(const uint8_t* src, uint32_t* dst, int w, bool inverted) {
    for (int x = 0; x < w; ++x, src += 4) {
        uint32_t c = src[0], m = src[1], y = src[2], k = src[3];
        if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
        uint32_t r = (c * k + 127) / 255, g = (m * k + 127) / 255, b = (y * k + 127) / 255;
        dst[x] = 0xFF000000u | r << 16 | g << 8 | b;
    }
}

DecodeOutcome ReadJpeg(jpeg_decompress_struct* cinfo, JpegError* err, jpeg_progress_mgr* progress,
                 const uint8_t* data, size_t size, const PixelAllocator& alloc, int64_t* w,
                 int64_t* h) {
    if (setjmp(err->jump)) return DecodeOutcome::LibraryError;
    jpeg_create_decompress(cinfo);
    progress->progress_monitor = JpegProgress;
    cinfo->progress = progress;
    jpeg_mem_src(cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(cinfo, TRUE);
    *w = cinfo->image_width;
    *h = cinfo->image_height;
    if (*w > kMaxDecodeSide || *h > kMaxDecodeSide || *w * *h > kMaxDecodePixels)
        return DecodeOutcome::TooLarge;
    // Huffman coding spends at least one bit on every 8x8 block of the
    // full-resolution component, so fewer bytes than that cannot hold the
    // picture (arithmetic coding has no such bound).
    if (!cinfo->arith_code && uint64_t(size) * 8 * 64 < uint64_t(*w * *h))
        return DecodeOutcome::TooShort;

    const bool cmyk =
        cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
    cinfo->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
    size_t pitch = 0;
    uint32_t* base = alloc(int(*w), int(*h), &pitch);
    if (!base) return DecodeOutcome::NoMemory;
    jpeg_start_decompress(cinfo);
    if (cinfo->output_width != *w || cinfo->output_height != *h || cinfo->output_components != 4)
        return DecodeOutcome::LibraryError;
    JSAMPARRAY cmykRow =
        cmyk ? (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
                                          cinfo->output_width * 4, 1)
             : nullptr;
    while (cinfo->output_scanline < cinfo->output_height) {
        uint32_t* row = base + size_t(cinfo->output_scanline) * pitch;
        JSAMPROW target = cmyk ? cmykRow[0] : reinterpret_cast<JSAMPROW>(row);
        if (jpeg_read_scanlines(cinfo, &target, 1) != 1) return DecodeOutcome::LibraryError;
        if (cmyk) CmykToBgra(cmykRow[0], row, int(*w), cinfo->saw_Adobe_marker);
    }
    jpeg_finish_decompress(cinfo);
    return DecodeOutcome::Ok;
}

// Compressed bytes go into a vector through a fixed buffer.
struct VectorDestination {
    jpeg_destination_mgr mgr;  // first, so the library's pointer is ours
    std::vector<uint8_t>* out;
    uint8_t buffer[16384];
};

bool Append(VectorDestination* dest, size_t n) {
    try {
        dest->out->insert(dest->out->end(), dest->buffer, dest->buffer + n);
        return true;
    } catch (...) {
        return false;
    }
}

void DestInit(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<VectorDestination*>(cinfo->dest);
    dest->mgr.next_output_byte = dest->buffer;
    dest->mgr.free_in_buffer = sizeof dest->buffer;
}

boolean DestEmpty(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<VectorDestination*>(cinfo->dest);
    if (!Append(dest, sizeof dest->buffer)) {
        cinfo->err->msg_code = JERR_OUT_OF_MEMORY;
        (*cinfo->err->error_exit)(reinterpret_cast<j_common_ptr>(cinfo));
    }
    DestInit(cinfo);
    return TRUE;
}

void DestTerm(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<VectorDestination*>(cinfo->dest);
    if (!Append(dest, sizeof dest->buffer - dest->mgr.free_in_buffer)) {
        cinfo->err->msg_code = JERR_OUT_OF_MEMORY;
        (*cinfo->err->error_exit)(reinterpret_cast<j_common_ptr>(cinfo));
    }
}

bool WriteJpeg(jpeg_compress_struct* cinfo, JpegError* err, VectorDestination* dest, int w, int h,
               const uint32_t* pixels, size_t pitchPixels, int quality) {
    if (setjmp(err->jump)) return false;
    jpeg_create_compress(cinfo);
    dest->mgr.init_destination = DestInit;
    dest->mgr.empty_output_buffer = DestEmpty;
    dest->mgr.term_destination = DestTerm;
    cinfo->dest = &dest->mgr;
    cinfo->image_width = JDIMENSION(w);
    cinfo->image_height = JDIMENSION(h);
    cinfo->input_components = 4;
    cinfo->in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, quality, TRUE);
    jpeg_start_compress(cinfo, TRUE);
    while (cinfo->next_scanline < cinfo->image_height) {
        // The library does not write through the row pointer.
        JSAMPROW row = reinterpret_cast<JSAMPROW>(
            const_cast<uint32_t*>(pixels + size_t(cinfo->next_scanline) * pitchPixels));
        jpeg_write_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_compress(cinfo);
    return true;
}

}  // namespace

bool DecodeJpeg(const uint8_t* data, size_t size, const std::string& name,
                const PixelAllocator& alloc, std::string* error) {
    if (size < 3 || data[0] != 0xFF || data[1] != 0xD8 || data[2] != 0xFF)
        return ImageFail(error, name, "not a JPEG file");
    jpeg_decompress_struct cinfo;
    JpegError err;
    PrepareJpeg(&cinfo, &err);
    jpeg_progress_mgr progress{};
    int64_t w = 0, h = 0;
    const DecodeOutcome outcome = ReadJpeg(&cinfo, &err, &progress, data, size, alloc, &w, &h);
    jpeg_destroy_decompress(&cinfo);
    return FinishDecode(outcome, err.text, w, h, name, error);
}

bool EncodeJpegMemory(int w, int h, const uint32_t* pixels, size_t pitchPixels, int quality,
                      std::vector<uint8_t>* out, std::string* error) {
    out->clear();
    if (!CheckEncodeArgs(w, h, pixels, pitchPixels, "JPEG", error)) return false;
    jpeg_compress_struct cinfo;
    JpegError err;
    PrepareJpeg(&cinfo, &err);
    VectorDestination dest{};
    dest.out = out;
    const bool ok =
        WriteJpeg(&cinfo, &err, &dest, w, h, pixels, pitchPixels, std::clamp(quality, 1, 100));
    jpeg_destroy_compress(&cinfo);
    if (!ok) {
        out->clear();
        return ImageFail(error, "JPEG", err.text);
    }
    return true;
}

}  // namespace kove
