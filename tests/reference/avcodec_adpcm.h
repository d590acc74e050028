// libavcodec's Microsoft ADPCM decoder (adpcm_ms), block by block: the
// reference decoder of the ADPCM test and the peer of the ADPCM benchmark.
// Header-only; the including target links libavcodec and libavutil.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
}

#include <cstdint>
#include <cstring>
#include <vector>

namespace avref {

// One opened decoder for one stream format.
struct AdpcmDecoder {
  AVCodecContext* ctx = nullptr;
  AVPacket* pkt = nullptr;
  AVFrame* frame = nullptr;
  int block_align = 0;

  // extension: the format chunk bytes from byte 18 on (samples per block,
  // coefficient count and pairs), as libavcodec takes them.
  bool open(int channels, int rate, int block_align_in, const uint8_t* extension, size_t extension_size) {
    av_log_set_level(AV_LOG_QUIET);   // its warnings on damaged data cost more than the decoding
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_ADPCM_MS);
    if (!codec) return false;
    ctx = avcodec_alloc_context3(codec);
    av_channel_layout_default(&ctx->ch_layout, channels);
    ctx->sample_rate = rate;
    ctx->block_align = block_align_in;
    ctx->bits_per_coded_sample = 4;
    ctx->extradata = static_cast<uint8_t*>(av_mallocz(extension_size + AV_INPUT_BUFFER_PADDING_SIZE));
    std::memcpy(ctx->extradata, extension, extension_size);
    ctx->extradata_size = int(extension_size);
    block_align = block_align_in;
    pkt = av_packet_alloc();
    frame = av_frame_alloc();
    return avcodec_open2(ctx, codec, nullptr) == 0;
  }

  // Decodes whole blocks into interleaved 16-bit samples (appended).
  bool decode(const uint8_t* data, size_t bytes, std::vector<int16_t>* out) {
    std::vector<uint8_t> block(size_t(block_align) + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    for (size_t at = 0; at + size_t(block_align) <= bytes; at += size_t(block_align)) {
      std::memcpy(block.data(), data + at, size_t(block_align));
      pkt->data = block.data();
      pkt->size = block_align;
      if (avcodec_send_packet(ctx, pkt) < 0) return false;
      while (avcodec_receive_frame(ctx, frame) == 0) {
        int ch = ctx->ch_layout.nb_channels;
        size_t n = size_t(frame->nb_samples);
        size_t base = out->size();
        out->resize(base + n * size_t(ch));
        if (frame->format == AV_SAMPLE_FMT_S16) {
          std::memcpy(out->data() + base, frame->data[0], n * size_t(ch) * 2);
        } else {
          for (int c = 0; c < ch; ++c)
            for (size_t i = 0; i < n; ++i)
              (*out)[base + i * size_t(ch) + size_t(c)] = reinterpret_cast<const int16_t*>(frame->data[c])[i];
        }
      }
    }
    return true;
  }

  ~AdpcmDecoder() {
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
  }
};

}  // namespace avref
