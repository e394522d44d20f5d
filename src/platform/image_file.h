// Picture files inside the platform layer: the decoders write straight
// into the surface that will hold the picture (a kit Image or a
// DecodedImage), so a picture is never copied after decoding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/image_codec.h"
#include "platform/kit_internal.h"

namespace kove {

// Called by a decoder once the picture's size is known and within the
// limits: returns the first row of w * h writable pixels whose rows are
// *pitchPixels apart, or null when the memory cannot be had.
using PixelAllocator = std::function<uint32_t*(int w, int h, size_t* pitchPixels)>;

// Format decoders. `name` starts every message. On failure the pixels the
// allocator gave may hold a partial picture; the caller drops them.
bool DecodeBmp(const uint8_t* data, size_t size, const std::string& name,
               const PixelAllocator& alloc, std::string* error);
bool DecodeJpeg(const uint8_t* data, size_t size, const std::string& name,
                const PixelAllocator& alloc, std::string* error);
bool DecodePng(const uint8_t* data, size_t size, const std::string& name,
               const PixelAllocator& alloc, std::string* error);
// Chooses the decoder by the signature.
bool DecodeAny(const uint8_t* data, size_t size, const std::string& name,
               const PixelAllocator& alloc, std::string* error);

// True when w x h is a picture size the decoders accept; otherwise false
// with "<name>: ..." in *error.
bool CheckDecodeSize(int64_t w, int64_t h, const std::string& name, std::string* error);
// Sets *error (when given) to "<name>: <problem>"; always false, so a
// decoder can `return ImageFail(...)`.
bool ImageFail(std::string* error, const std::string& name, const std::string& problem);

// How a libpng or libjpeg decode ended (their calls run between setjmp and
// longjmp, where no message string can be built), and the result and
// message for it: a library error's text, the size limit, a file too short
// for the size it declares, or no memory.
enum class DecodeOutcome { Ok, LibraryError, TooLarge, TooShort, NoMemory };
bool FinishDecode(DecodeOutcome outcome, const char* libraryText, int64_t w, int64_t h,
                  const std::string& name, std::string* error);

// Checks an encoder's arguments; false with "<name>: bad picture size ...".
bool CheckEncodeArgs(int w, int h, const uint32_t* pixels, size_t pitchPixels,
                     const std::string& name, std::string* error);

// Reads a picture file's bytes (refusing files larger than any picture
// within the limits could need).
bool ReadImageFileBytes(const std::string& path, std::vector<uint8_t>* out, std::string* error);

// Decodes a picture file or bytes into a new ARGB image.
bool LoadImageFile(const std::string& path, Image& out, std::string* error);
bool LoadImageMemory(const uint8_t* data, size_t size, const std::string& name, Image& out,
                     std::string* error);

// Writes 32-bit pixels (a view of an ARGB or XRGB surface) as PNG.
bool SavePixelsPng(const KitPixelsView& view, bool keepAlpha, const std::string& path,
                   std::string* error);
// Writes an image of any format as PNG: ARGB as RGBA, XRGB as RGB, Pal8
// through its palette as RGBA.
bool SaveImagePng(const Image& img, const std::string& path, std::string* error);

}  // namespace kove
