// Packed pictures: the picture format of the graphics archives.
//
// An entry is a 16-byte header followed by packed data made in up to three
// stages. The decoder undoes them in this order:
//   1. LZ: control bytes whose bits (most significant first) mark each of
//      the next eight tokens as a literal byte (0) or a coded token (1):
//      a literal run of 9..40 bytes, a short match (distance 1..32, length
//      2..4), a medium match (1..1024, 3..18) or a long match (1..16384,
//      3..255 or 256, 1024, 4096).
//   2. Run-length (flag 0x40): copies of 1..128 bytes and runs of a 1..4
//      byte value repeated 1..8192 times.
//   3. Delta (flag 0x80): every byte is stored as the difference from the
//      byte four places before it.
// The result is width × height pixels of bytes blue, green, red, alpha.
//
// Nothing in an entry is trusted: a size, offset or token that would read
// or write outside its buffer makes the decoder fail with a message that
// names the entry; it never writes outside the output it was given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/image_codec.h"

namespace kove {

constexpr size_t kPackedImageHeaderSize = 16;
constexpr uint8_t kPackedFlagRunLength = 0x40;
constexpr uint8_t kPackedFlagDelta = 0x80;

struct PackedImageHeader {
    uint8_t flags = 0;
    uint8_t bytesPerPixel = 4;
    uint32_t packedLength = 0;  // bytes of packed data after the header
    uint32_t lzLength = 0;      // LZ output length when the run-length stage follows
    uint16_t width = 0;
    uint16_t height = 0;

    // Bytes of decoded pixels: width × height × 4.
    uint64_t RawLength() const { return uint64_t(width) * height * 4; }
};

// Reads and checks the header at the start of an entry: 4 bytes per pixel,
// a size the picture decoders accept, the packed data inside the entry and
// an LZ length no stream could exceed. `name` starts every message.
bool ReadPackedImageHeader(const uint8_t* data, size_t size, const std::string& name,
                           PackedImageHeader* out, std::string* error);
void WritePackedImageHeader(const PackedImageHeader& header, uint8_t out[kPackedImageHeaderSize]);

// Decodes a whole entry (header first) into *out (emptied on failure).
bool DecodePackedImage(const uint8_t* data, size_t size, const std::string& name,
                       DecodedImage* out, std::string* error);
// Decodes a whole entry into caller memory of exactly header.RawLength()
// bytes (a soft image's pixels, say).
bool DecodePackedImageInto(const uint8_t* data, size_t size, const std::string& name,
                           uint8_t* dst, size_t dstSize, std::string* error);

// The stages one by one; each decoder reports the problem (without a name)
// in *problem.
//
// Fills exactly `target` bytes; a last token running past it is cut.
bool PackedLzDecode(const uint8_t* src, size_t srcSize, uint8_t* dst, size_t target,
                    std::string* problem);
// Fills exactly rawLength bytes from the run-length stream.
bool PackedRunLengthDecode(const uint8_t* src, size_t srcSize, uint8_t* dst, size_t rawLength,
                           std::string* problem);
// In place: byte i += byte i − 4 for i from 4 on.
void PackedDeltaDecode(uint8_t* data, size_t size);

// ---------------------------------------------------------------------------
// Encoding

enum class PackedStage { Auto, Off, On };

struct PackedEncodeOptions {
    // Auto tries the stage both ways and keeps the smaller result.
    PackedStage delta = PackedStage::Auto;
    PackedStage runLength = PackedStage::Auto;
};

// What the encoder wrote, for tests and `kovetool image encode --stats`.
struct PackedEncodeStats {
    bool delta = false;
    bool runLength = false;
    uint64_t literals = 0;       // single literal tokens
    uint64_t literalRuns = 0;    // 9..40 byte runs
    uint64_t shortMatches = 0;
    uint64_t mediumMatches = 0;
    uint64_t longMatches = 0;    // lengths 3..255
    uint64_t long256 = 0, long1024 = 0, long4096 = 0;
    uint64_t runCopies = 0;            // run-length copies
    uint64_t runs[4] = {0, 0, 0, 0};   // run-length runs by unit 1..4
};

// Encodes w × h pixels (0xAARRGGBB, rows pitchPixels apart) as a packed
// entry, header included. False for sizes the format or the decoders
// cannot hold.
bool EncodePackedImage(int w, int h, const uint32_t* pixels, size_t pitchPixels,
                       const PackedEncodeOptions& options, std::vector<uint8_t>* out,
                       std::string* error, PackedEncodeStats* stats = nullptr);
// Packs a picture file's bytes (PNG, BMP or JPEG); `name` starts messages.
bool PackPicture(const std::vector<uint8_t>& file, const std::string& name, const PackedEncodeOptions& options,
                 std::vector<uint8_t>* out, std::string* error, PackedEncodeStats* stats = nullptr);
// Why `data` is not a packed-picture entry ("it is a PNG picture", or
// what is wrong with its header); "" when its header checks out.
std::string PackedPictureProblem(const std::vector<uint8_t>& data);

// The encoding stages (the inverses of the decoding ones).
std::vector<uint8_t> PackedLzEncode(const uint8_t* data, size_t size,
                                    PackedEncodeStats* stats = nullptr);
std::vector<uint8_t> PackedRunLengthEncode(const uint8_t* data, size_t size,
                                           PackedEncodeStats* stats = nullptr);
void PackedDeltaEncode(uint8_t* data, size_t size);

}  // namespace kove
