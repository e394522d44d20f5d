// Picture files for the rest of the engine and the tools: decode BMP, JPEG
// and PNG into 32-bit pixels, encode PNG (and JPEG, for tools and tests).
//
// Pixels are uint32_t 0xAARRGGBB (bytes B, G, R, A in memory), rows top
// first. Every decoder refuses a picture whose side is over kMaxDecodeSide or
// whose pixel count is over kMaxDecodePixels before allocating anything, and
// every failure is a false result with a message that starts with the name
// of the source ("title.png: truncated data"); nothing here throws or exits.
//
// This header uses standard C++ only; the codecs behind it live in
// src/platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kove {

constexpr int kMaxDecodeSide = 16384;
constexpr int64_t kMaxDecodePixels = int64_t(64) << 20;

// A decoded picture: w * h pixels, no padding between rows.
struct DecodedImage {
    int w = 0, h = 0;
    std::vector<uint32_t> pixels;
};

enum class ImageFileType { Unknown, Bmp, Jpeg, Png };

// The type by the file's signature (never by its name).
ImageFileType DetectImageFileType(const uint8_t* data, size_t size);
// "a PNG picture", "a BMP picture", "a JPEG picture" for a file with such
// a signature; "" for anything else.
std::string PictureFileKind(const uint8_t* data, size_t size);

// Reads and decodes a BMP, JPEG or PNG file, chosen by its signature.
bool DecodeImageFile(const std::string& path, DecodedImage* out, std::string* error);
// The same for bytes in memory; `name` is what messages call the source
// (a file or archive entry name).
bool DecodeImageMemory(const uint8_t* data, size_t size, const std::string& name,
                       DecodedImage* out, std::string* error);
// One format only (a JPEG archive entry, say); other formats are refused.
bool DecodeBmpMemory(const uint8_t* data, size_t size, const std::string& name,
                     DecodedImage* out, std::string* error);
bool DecodeJpegMemory(const uint8_t* data, size_t size, const std::string& name,
                      DecodedImage* out, std::string* error);
bool DecodePngMemory(const uint8_t* data, size_t size, const std::string& name,
                     DecodedImage* out, std::string* error);

// Encodes w * h pixels whose rows are pitchPixels apart as an 8-bit PNG:
// RGBA when keepAlpha, otherwise RGB (the alpha byte is dropped).
bool EncodePngMemory(int w, int h, const uint32_t* pixels, size_t pitchPixels, bool keepAlpha,
                     std::vector<uint8_t>* out, std::string* error);
// The same written to a file: the bytes go to a temporary file in the same
// folder that is then renamed over `path`, so a failed write leaves no
// partial file behind.
bool EncodePng(const std::string& path, int w, int h, const uint32_t* pixels, size_t pitchPixels,
               bool keepAlpha, std::string* error);

// Encodes as a baseline 4:2:0 JPEG of the given quality (1..100); alpha is
// dropped.
bool EncodeJpegMemory(int w, int h, const uint32_t* pixels, size_t pitchPixels, int quality,
                      std::vector<uint8_t>* out, std::string* error);

}  // namespace kove
