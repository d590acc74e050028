// Ogg Vorbis files made in the test with libvorbisenc (quality 0.4 VBR).
#pragma once

#include <vorbis/vorbisenc.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace afx {

// Encodes interleaved 16-bit samples; serial numbers the logical stream
// (concatenating two files with different serials makes a chained file).
inline std::vector<uint8_t> ogg_encode(int channels, long rate, const std::vector<int16_t>& s, int serial = 1) {
  std::vector<uint8_t> out;
  vorbis_info vi;
  vorbis_info_init(&vi);
  // Settings the encoder does not accept give an empty vector, so a caller can tell failure by the
  // size.
  if (vorbis_encode_init_vbr(&vi, channels, rate, 0.4f) != 0) return out;
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_dsp_state vd;
  vorbis_block vb;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, serial);
  ogg_packet h, hc, hcode;
  vorbis_analysis_headerout(&vd, &vc, &h, &hc, &hcode);
  ogg_stream_packetin(&os, &h);
  ogg_stream_packetin(&os, &hc);
  // The three header packets must go in first and in this order. The flush loop then closes their
  // pages, so that audio starts on a fresh page, as Ogg Vorbis requires.
  ogg_stream_packetin(&os, &hcode);
  ogg_page og;
  // A page only points into the stream's memory, so its header and body are copied out before the
  // next libogg call.
  auto put_page = [&] {
    out.insert(out.end(), og.header, og.header + og.header_len);
    out.insert(out.end(), og.body, og.body + og.body_len);
  };
  while (ogg_stream_flush(&os, &og)) put_page();
  size_t frames = s.size() / size_t(channels), at = 0;
  bool eos = false;
  while (!eos) {
    size_t n = std::min<size_t>(1024, frames - at);
    if (n == 0) {
      // Writing zero frames tells the encoder the input has ended. 22050 frames go in as 21 blocks
      // of 1024, one of 546 and then this one, also for empty input.
      vorbis_analysis_wrote(&vd, 0);
    } else {
      float** buf = vorbis_analysis_buffer(&vd, int(n));
      for (size_t i = 0; i < n; ++i)
        for (int c = 0; c < channels; ++c) buf[c][i] = float(s[(at + i) * size_t(channels) + size_t(c)]) / 32768.0f;
      vorbis_analysis_wrote(&vd, int(n));
      at += n;
    }
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      ogg_packet op;
      while (vorbis_bitrate_flushpacket(&vd, &op)) {
        ogg_stream_packetin(&os, &op);
        while (ogg_stream_pageout(&os, &og)) {
          put_page();
          // The outer loop ends only once the page with the end-of-stream mark has been copied, so
          // no late packet is lost.
          if (ogg_page_eos(&og)) eos = true;
        }
      }
    }
  }
  // Torn down in reverse: the block and the analysis state depend on the vorbis_info, which goes
  // last.
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return out;
}

}  // namespace afx
