// Fuzzes music tracks: the header checks, and for a track they accept the
// reader producing several loops' worth of sound in calls of varied
// sizes, from memory and from a source that runs short. What is produced
// must stay within the frames asked for; a refusal must say why.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "sound/wady.h"

namespace {

using namespace kove;

// Enough to pass several short loops; the reader's calls get these sizes in turn.
constexpr size_t kMaxFrames = 20000;
constexpr size_t kCallFrames[] = {1, 7, 333, 4096, 9000};

void Require(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "wady: %s\n", what);
        std::abort();
    }
}

// Stops a source short of its data, as a file cut after opening would.
class CutSource final : public WadySource {
public:
    CutSource(WadySource& inner, uint64_t limit) : inner_(inner), limit_(limit) {}
    size_t ReadData(uint64_t position, uint8_t* dst, size_t n) override {
        if (position >= limit_) return 0;
        return inner_.ReadData(position, dst, size_t(std::min<uint64_t>(n, limit_ - position)));
    }

private:
    WadySource& inner_;
    uint64_t limit_;
};

void Play(const WadyHeader& h, WadySource& source, std::vector<int16_t>& out) {
    WadyReader reader(h, source);
    reader.SetSilentAfterFirstWrap(h.channels == 2 && h.scale % 2 == 1);
    size_t done = 0, call = 0;
    while (done < kMaxFrames) {
        const size_t n = std::min(kCallFrames[call++ % std::size(kCallFrames)], kMaxFrames - done);
        const size_t sound = reader.Produce(out.data() + done * size_t(h.channels), n);
        Require(sound <= n, "produced more frames than asked for");
        Require(sound == n || reader.Ended() || reader.ReadFailed(), "fell short without ending or failing");
        Require(reader.Position() <= h.dataLength, "read past the data");
        done += n;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> entry(data, size);
    std::string error;
    auto h = ParseWadyHeader(entry, size, &error);
    if (!h) {
        Require(!error.empty(), "refused a track without a reason");
        return 0;
    }
    Require(h->channels == 1 || h->channels == 2, "accepted a track of neither one nor two channels");
    Require(h->rate > 0 && h->rate * uint32_t(h->channels) <= kWadyMaxSamplesPerSecond, "accepted a bad rate");
    Require(kWadyHeaderSize + uint64_t(h->dataLength) <= size, "accepted data past the entry");
    Require(h->wrapPoint > h->loopStart && h->wrapPoint <= h->dataLength, "accepted a loop outside the data");
    Require(h->wrapPoint % uint32_t(h->channels) == 0 && h->loopStart % uint32_t(h->channels) == 0,
            "accepted loop points off a frame boundary");
    std::vector<int16_t> out(kMaxFrames * size_t(h->channels));
    WadyMemorySource memory(entry);
    Play(*h, memory, out);
    CutSource cut(memory, h->dataLength / 2 + 1);
    Play(*h, cut, out);
    return 0;
}
