// Encoding float samples as Ogg Vorbis in memory, for the programs that
// make sounds at build time (the sample game's sounds) and the benchmarks
// that need an Ogg anchor. Fixed stream serial numbers keep the output the
// same at every run.
#pragma once

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace kove::demo {

// Encodes one or two channels (the same length, samples -1..1) at `rate`
// Hz with VBR `quality` (-0.1..1); false when libvorbisenc refuses the shape.
inline bool EncodeOgg(const std::vector<std::vector<float>>& channels, int rate, float quality, int serial,
                      std::vector<uint8_t>* out) {
    vorbis_info vi;
    vorbis_info_init(&vi);
    const int count = int(channels.size());
    if (vorbis_encode_init_vbr(&vi, count, rate, quality) != 0) {
        vorbis_info_clear(&vi);
        return false;
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, serial);
    ogg_packet header, comment, code;
    vorbis_analysis_headerout(&vd, &vc, &header, &comment, &code);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comment);
    ogg_stream_packetin(&os, &code);
    ogg_page page;
    auto writePage = [&](const ogg_page& p) {
        out->insert(out->end(), p.header, p.header + p.header_len);
        out->insert(out->end(), p.body, p.body + p.body_len);
    };
    while (ogg_stream_flush(&os, &page) != 0) writePage(page);
    const size_t frames = channels[0].size();
    constexpr size_t kChunk = 4096;
    // The last pass writes nothing, which ends the stream.
    for (size_t at = 0;; at += kChunk) {
        const size_t n = std::min(kChunk, frames - std::min(frames, at));
        if (n == 0) {
            vorbis_analysis_wrote(&vd, 0);
        } else {
            float** buffer = vorbis_analysis_buffer(&vd, int(n));
            for (int c = 0; c < count; ++c)
                for (size_t k = 0; k < n; ++k) buffer[c][k] = channels[size_t(c)][at + k];
            vorbis_analysis_wrote(&vd, int(n));
        }
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&vd, &packet) != 0) {
                ogg_stream_packetin(&os, &packet);
                while (ogg_stream_pageout(&os, &page) != 0) writePage(page);
            }
        }
        if (n == 0) break;
    }
    while (ogg_stream_flush(&os, &page) != 0) writePage(page);
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return true;
}

}  // namespace kove::demo
