// Picture files: choosing the decoder by signature, reading and atomically
// writing files, and the kit operations that load and save images.
#include "platform/image_file.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "platform/movie.h"
#include "platform/os.h"

namespace kove {

// One limit means any picture a decoder accepts can also be made as a kit image.
static_assert(kMaxDecodeSide == kMaxImageSide, "decoders and the kit share one size limit");

namespace {

// No picture within the size limits needs a bigger file (64 Mpx of 32-bit
// BMP is 256 MiB).
constexpr uint64_t kMaxImageFileBytes = uint64_t(1) << 30;

// Reads errno, so call it straight after the failing call, before anything else can change errno.
std::string SystemError() { return std::strerror(errno); }

// The allocator sizes out->pixels to w * h zeroed pixels with a pitch of w; a failed allocation
// returns null, which decoders report as out of memory.
PixelAllocator IntoDecoded(DecodedImage* out) {
    return [out](int w, int h, size_t* pitch) -> uint32_t* {
        try {
            out->pixels.assign(size_t(w) * size_t(h), 0);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        out->w = w;
        out->h = h;
        *pitch = size_t(w);
        return out->pixels.data();
    };
}

PixelAllocator IntoImage(Image* img) {
    return [img](int w, int h, size_t* pitch) -> uint32_t* {
        try {
            if (!MakeImage(*img, w, h, KitPixelFormat::ARGB)) return nullptr;
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        *pitch = size_t(img->pitch) / 4;
        return img->Row32(0);
    };
}

using Decoder = bool (*)(const uint8_t*, size_t, const std::string&, const PixelAllocator&,
                         std::string*);

// out is cleared before and after a failure, so callers never see a partly decoded picture.
bool DecodeToImage(Decoder decode, const uint8_t* data, size_t size, const std::string& name,
                   DecodedImage* out, std::string* error) {
    *out = DecodedImage{};
    if (decode(data, size, name, IntoDecoded(out), error)) return true;
    *out = DecodedImage{};
    return false;
}

}  // namespace

// Always returns false so callers can write return ImageFail(...); a null error discards the
// message.
bool ImageFail(std::string* error, const std::string& name, const std::string& problem) {
    if (error) *error = name + ": " + problem;
    return false;
}

bool CheckDecodeSize(int64_t w, int64_t h, const std::string& name, std::string* error) {
    if (w <= 0 || h <= 0)
        return ImageFail(error, name, "bad picture size " + std::to_string(w) + "x" + std::to_string(h));
    // The side checks come first, so w * h is only reached with both sides at most 16384; 16384 x
    // 8192 is still refused for being over 64 Mpx.
    if (w > kMaxDecodeSide || h > kMaxDecodeSide || w * h > kMaxDecodePixels)
        return ImageFail(error, name,
                    "picture size " + std::to_string(w) + "x" + std::to_string(h) +
                        " is over the limit (" + std::to_string(kMaxDecodeSide) +
                        " a side, 64 Mpx in all)");
    return true;
}

bool FinishDecode(DecodeOutcome outcome, const char* libraryText, int64_t w, int64_t h,
                  const std::string& name, std::string* error) {
    switch (outcome) {
    case DecodeOutcome::Ok: return true;
    case DecodeOutcome::LibraryError:
        // An empty library message falls back to a generic one.
        return ImageFail(error, name, libraryText[0] ? libraryText : "unexpected decoder output");
    case DecodeOutcome::TooLarge:
        // Says why; an in-limit size here would be a decoder bug, still a failure.
        return CheckDecodeSize(w, h, name, error) && ImageFail(error, name, "picture too large");
    case DecodeOutcome::TooShort:
        return ImageFail(error, name, "file too short for its picture size");
    case DecodeOutcome::NoMemory: break;
    }
    return ImageFail(error, name, "out of memory");
}

bool CheckEncodeArgs(int w, int h, const uint32_t* pixels, size_t pitchPixels,
                     const std::string& name, std::string* error) {
    // pitchPixels must be at least w, so rows cannot overlap.
    if (w <= 0 || h <= 0 || w > kMaxDecodeSide || h > kMaxDecodeSide || !pixels ||
        pitchPixels < size_t(w))
        return ImageFail(error, name,
                         "bad picture size " + std::to_string(w) + "x" + std::to_string(h));
    return true;
}

ImageFileType DetectImageFileType(const uint8_t* data, size_t size) {
    static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (size >= 8 && std::memcmp(data, kPng, 8) == 0) return ImageFileType::Png;
    // Checked in order PNG, JPEG, BMP; each check first makes sure the signature's bytes exist.
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF)
        return ImageFileType::Jpeg;
    if (size >= 2 && data[0] == 'B' && data[1] == 'M') return ImageFileType::Bmp;
    return ImageFileType::Unknown;
}

std::string PictureFileKind(const uint8_t* data, size_t size) {
    switch (DetectImageFileType(data, size)) {
        case ImageFileType::Png: return "a PNG picture";
        case ImageFileType::Bmp: return "a BMP picture";
        case ImageFileType::Jpeg: return "a JPEG picture";
        case ImageFileType::Unknown: break;
    }
    return "";
}

bool DecodeAny(const uint8_t* data, size_t size, const std::string& name,
               const PixelAllocator& alloc, std::string* error) {
    switch (DetectImageFileType(data, size)) {
    case ImageFileType::Bmp: return DecodeBmp(data, size, name, alloc, error);
    case ImageFileType::Jpeg: return DecodeJpeg(data, size, name, alloc, error);
    case ImageFileType::Png: return DecodePng(data, size, name, alloc, error);
    case ImageFileType::Unknown: break;
    }
    // Zero bytes get their own message.
    return ImageFail(error, name, size == 0 ? "empty file" : "not a BMP, JPEG or PNG picture");
}

bool ReadImageFileBytes(const std::string& path, std::vector<uint8_t>* out,
                        std::string* error) {
    out->clear();
    if (!FileExists(path)) {
        return ImageFail(error, path,
                         DirectoryExists(path) ? "not a regular file" : "no such file");
    }
    auto size = FileSize(path);
    // When the size cannot be found the file is read anyway and the limit is not applied.
    if (size && *size > kMaxImageFileBytes) return ImageFail(error, path, "file too large");
    auto bytes = ReadWholeFile(path);
    if (!bytes) return ImageFail(error, path, "cannot read (" + SystemError() + ")");
    *out = std::move(*bytes);
    return true;
}

bool DecodeImageMemory(const uint8_t* data, size_t size, const std::string& name,
                       DecodedImage* out, std::string* error) {
    return DecodeToImage(DecodeAny, data, size, name, out, error);
}

bool DecodeImageFile(const std::string& path, DecodedImage* out, std::string* error) {
    std::vector<uint8_t> bytes;
    if (!ReadImageFileBytes(path, &bytes, error)) {
        *out = DecodedImage{};
        return false;
    }
    return DecodeImageMemory(bytes.data(), bytes.size(), path, out, error);
}

bool DecodeBmpMemory(const uint8_t* data, size_t size, const std::string& name, DecodedImage* out,
                     std::string* error) {
    return DecodeToImage(DecodeBmp, data, size, name, out, error);
}

bool DecodeJpegMemory(const uint8_t* data, size_t size, const std::string& name,
                      DecodedImage* out, std::string* error) {
    return DecodeToImage(DecodeJpeg, data, size, name, out, error);
}

bool DecodePngMemory(const uint8_t* data, size_t size, const std::string& name, DecodedImage* out,
                     std::string* error) {
    return DecodeToImage(DecodePng, data, size, name, out, error);
}

bool LoadImageMemory(const uint8_t* data, size_t size, const std::string& name, Image& out,
                     std::string* error) {
    // On failure the partly filled image is reset.
    if (DecodeAny(data, size, name, IntoImage(&out), error)) return true;
    out = Image{};
    return false;
}

bool LoadImageFile(const std::string& path, Image& out, std::string* error) {
    std::vector<uint8_t> bytes;
    return ReadImageFileBytes(path, &bytes, error) &&
           LoadImageMemory(bytes.data(), bytes.size(), path, out, error);
}

bool SavePixelsPng(const KitPixelsView& view, bool keepAlpha, const std::string& path,
                   std::string* error) {
    // The pitch must be a whole number of 32-bit pixels.
    if (!view.pixels || view.pitch % 4 != 0) return ImageFail(error, path, "no pixels to write");
    return EncodePng(path, view.w, view.h, reinterpret_cast<const uint32_t*>(view.pixels),
                     size_t(view.pitch) / 4, keepAlpha, error);
}

bool SaveImagePng(const Image& img, const std::string& path, std::string* error) {
    if (img.w <= 0 || img.h <= 0 || img.data.empty()) return ImageFail(error, path, "empty image");
    // ARGB keeps its alpha; XRGB is written as RGB with the alpha byte dropped.
    if (img.format != KitPixelFormat::Pal8) {
        KitPixelsView view{img.w, img.h, img.pitch, img.data.data()};
        return SavePixelsPng(view, img.format == KitPixelFormat::ARGB, path, error);
    }
    std::vector<uint32_t> rgba;
    try {
        rgba.resize(size_t(img.w) * size_t(img.h));
    } catch (const std::bad_alloc&) {
        return ImageFail(error, path, "out of memory");
    }
    for (int y = 0; y < img.h; ++y) {
        const uint8_t* s = img.Row8(y);
        uint32_t* d = rgba.data() + size_t(y) * img.w;
        // Pal8 is expanded through its palette into a tight buffer and saved as RGBA, since
        // palette entries carry alpha.
        for (int x = 0; x < img.w; ++x) d[x] = img.palette[s[x]];
    }
    return EncodePng(path, img.w, img.h, rgba.data(), size_t(img.w), true, error);
}

// ---------------------------------------------------------------------------
// Kit operations

KitSoftImageHandle KitLoadSoftImageFile(Kit& kit, const std::string& path, std::string* error) {
    auto img = std::make_unique<Image>();
    if (!LoadImageFile(path, *img, error)) return kKitNoSoftImage;
    return kit.soft.Add(std::move(img));
}

KitSoftImageHandle KitLoadSoftImageMemory(Kit& kit, const uint8_t* data, size_t size,
                                          std::string* error) {
    auto img = std::make_unique<Image>();
    if (!LoadImageMemory(data, size, "picture in memory", *img, error)) return kKitNoSoftImage;
    return kit.soft.Add(std::move(img));
}

bool KitSaveSoftImagePng(Kit& kit, KitSoftImageHandle soft, const std::string& path) {
    const Image* img = kit.soft.Get(soft);
    // False for an unknown handle; any error message is discarded.
    return img && SaveImagePng(*img, path, nullptr);
}

bool KitSaveBackBufferPng(Kit& kit, const std::string& path) {
    // The back buffer is XRGB: written as opaque RGB.
    return SaveImagePng(kit.backBuffer, path, nullptr);
}

KitGraphHandle KitLoadImageFile(Kit& kit, const std::string& path, int /*flag*/) {
    // Movie paths open as movie graphs instead of pictures.
    if (IsMoviePath(path)) return KitOpenMovie(kit, path);
    auto img = std::make_unique<Image>();
    if (!LoadImageFile(path, *img, nullptr)) return kKitNoGraph;
    return kit.graph.Add(std::move(img));
}

}  // namespace kove
