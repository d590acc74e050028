// Sound output (see sound.h): the platform device, the DirectSound and
// waveOut backends on the mixer, the slots, the load-abort poll, the
// capture mix, SOUND_ON / SOUND_OFF and the audio tick.
#include "audio/sound.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "audio/mixer.h"
#include "audio/music.h"
#include "audio/script_args.h"
#include "audio/sound_local.h"
#include "audio/sound_settings.h"
#include "audio/stream.h"
#include "audio/voice.h"
#include "audio/vorbis.h"
#include "audio/wav.h"
#include "core/bind.h"
#include "core/interp.h"
#include "core/upcalls.h"
#include "data/datafile.h"
#include "data/env.h"
#include "platform/audio_out.h"
#include "platform/log.h"
#include "platform/platform.h"
#include "services/messages.h"
#include "services/msgbox.h"
#include "services/shutdown.h"
#include "shell/wait.h"
#include "ui/input.h"
#include "ui/upcalls.h"
#include "ui/window.h"

namespace audio {

// One loaded sound. Its PCM stays raw until its first play on DirectSound,
// which turns it into a mixer buffer. Each slot keeps the format it was
// loaded with (the original plays a slot with the format of whatever sound
// was loaded last, which garbles a slot played after another load).
struct SoundSlot {
  bool used = false;
  WaveFormat format;
  std::vector<uint8_t> pcm;
  bool converted = false;   // the PCM became `buffer`
  BufferId buffer = 0;
  int volume = 0;           // hundredths of a dB
};

namespace {

// A DirectSound buffer: the mixer buffer and what the capture mix keeps of it.
struct DsRecord {
  BufferId id = 0;                  // 0: free record
  uint32_t seq = 0;                 // creation order; the capture mix goes newest first
  std::vector<int16_t> shadow;      // capture mode: the PCM as 16-bit stereo frames
  size_t frames = 0, position = 0;  // of the shadow
  int state = 0;                    // capture: 0 stopped, 1 once, 2 looping
  bool include = true;              // mixed by ds_mix_for_capture
};

constexpr int kButtons[3] = {ui::VBUTTON_LEFT, ui::VBUTTON_RIGHT, ui::VBUTTON_MIDDLE};

struct State {
  // The platform device (opened once at start-up).
  bool device_open = false;
  plat::AudioInfo info;
  // The output backends.
  bool output_open = false;
  bool ds_in_use = false;
  bool use_ds = true;        // UseDS in effect
  bool ds_device = false;
  bool ds_failure_shown = false;
  bool no_stereo_primary = false;
  BufferId keep_alive = 0;
  bool exclude_next_play = false;
  DsRecord records[kMaxBuffers];
  uint32_t seq = 0;
  bool capture = false;
  // waveOut: one voice.
  bool wave_open = false;
  BufferId wave_voice = 0;
  // The slots.
  bool system_done = false;
  bool ready = false;
  SoundSlot slots[kSoundSlots];
  WaveFormat current;        // the format of the sound loaded last
  bool has_current = false;
  AbortPoll poll = nullptr;
  bool held_at_load[3] = {};
  int is_update = -1;
  // The audio tick's throttle.
  bool ticked = false;
  uint32_t last_tick = 0;
};

State S;

bool noop_poll() { return false; }

uint32_t abs_diff(uint32_t a, uint32_t b) { return a > b ? a - b : b - a; }

// ---- DirectSound buffers ----

DsRecord* record_of(BufferId id) {
  if (!id) return nullptr;
  for (DsRecord& r : S.records)
    if (r.id == id) return &r;
  return nullptr;
}

DsRecord* new_record(BufferId id) {
  for (DsRecord& r : S.records)
    if (!r.id) {
      r = DsRecord{};
      r.id = id;
      r.seq = ++S.seq;
      return &r;
    }
  return nullptr;
}

void device_close() {
  svc::DelSystemEnd(device_close);
  if (!S.device_open) return;
  plat::audio_close();
  S.device_open = false;
}

void ds_release_all();

// 0 on success; 1 failure (the message shown once per run).
int ds_init(int prefer_44k) {
  if (S.ds_device) return 0;
  if (!S.device_open) {
    if (!S.ds_failure_shown) {
      S.ds_failure_shown = true;
      svc::MsgBoxInfo(svc::msg(svc::Msg::ds_init_failed));
    }
    return 1;
  }
  svc::AddSystemEnd(ds_release_all);
  S.ds_device = true;
  // The primary format the device is asked for; the mix itself is always
  // 44.1 kHz stereo, which the platform device plays as it is.
  int first = prefer_44k ? (S.no_stereo_primary ? 1 : 0) : std::max(S.no_stereo_primary ? 1 : 0, 1);
  mixer_set_primary_format(first);
  // One second of silence, looping for the whole run, as the original keeps
  // its device awake with.
  const WaveFormat& quiet = primary_format(2);
  std::vector<uint8_t> zeros(44100, 0);
  S.keep_alive = ds_create_buffer(zeros.data(), zeros.size(), quiet);
  ds_exclude_next_play();
  ds_play(S.keep_alive, true);
  return 0;
}

void ds_release_all() {
  for (DsRecord& r : S.records)
    if (r.id) {
      mixer_free(r.id);
      r = DsRecord{};
    }
  S.keep_alive = 0;
  S.ds_device = false;
  svc::DelSystemEnd(ds_release_all);
}

// ---- waveOut ----

void wave_out_stop() {
  if (!S.wave_voice) return;
  mixer_free(S.wave_voice);
  S.wave_voice = 0;
}

bool wave_out_is_playing() { return S.wave_voice && mixer_is_playing(S.wave_voice); }

void wave_out_close() {
  wave_out_stop();
  S.wave_open = false;
  mixer_set_wave_out(false);
  svc::DelSystemEnd(wave_out_close);
}

// 0 or 1 (already open, or no device).
int wave_out_init() {
  if (S.wave_open || !S.device_open) return 1;
  S.wave_open = true;
  mixer_set_wave_out(true);
  svc::AddSystemEnd(wave_out_close);
  return 0;
}

// Plays one range of PCM on the single voice, replacing what played.
void wave_out_play(const WaveFormat& format, const std::vector<uint8_t>& pcm, bool loop) {
  wave_out_stop();
  if (!S.wave_open) return;
  S.wave_voice = mixer_create(format, pcm.data(), pcm.size());
  if (S.wave_voice) mixer_play(S.wave_voice, loop);   // a format the device refuses plays nothing
}

// ---- Slots ----

bool in_pool(const SoundSlot* s) { return s >= S.slots && s < S.slots + kSoundSlots; }

void clear_slot(SoundSlot* s) { *s = SoundSlot{}; }

bool is_capture_format(const WaveFormat& f) {
  return f.tag == WAVE_FORMAT_PCM && f.channels == 2 && f.rate == 44100 && f.bits == 16;
}

SoundSlot* load_slot(const char* name, AbortPoll poll) {
  if (!S.ready) return nullptr;
  SoundSlot* slot = nullptr;
  for (SoundSlot& s : S.slots)
    if (!s.used) {
      slot = &s;
      break;
    }
  if (!slot) {
    MORLIN_LOG(plat::LOG_AUDIO, "%s: not loaded: all %d sound slots are in use", name, kSoundSlots);
    return nullptr;
  }
  const std::string ogg = name_with_extension(name, "ogg"), wav = name_with_extension(name, "wav");
  const bool is_ogg = res::data_file_exists(ogg.c_str());
  if (!is_ogg && !res::data_file_exists(wav.c_str())) {
    core::report_script_error(svc::msgf(svc::Msg::sound_not_found, name).c_str());
    return nullptr;
  }
  const std::string& file = is_ogg ? ogg : wav;
  // Reserved first: the poll runs frame steps, whose callbacks may load sounds too.
  slot->used = true;
  for (int i = 0; i < 3; ++i) S.held_at_load[i] = ui::VButtonDown(kButtons[i]);
  SoundReader r;
  Pcm pcm;
  ReadResult rr = ReadResult::Failed;
  if (reader_open_data_file(&r, file.c_str()))
    rr = is_ogg ? ogg_load(&r, poll, &pcm) : wav_load(&r, S.has_current ? &S.current : nullptr, poll, &pcm);
  reader_close(&r);
  if (rr != ReadResult::Ok) {
    if (rr == ReadResult::Aborted) MORLIN_LOG(plat::LOG_AUDIO, "%s: load interrupted", file.c_str());
    clear_slot(slot);
    return nullptr;
  }
  if (S.capture && !is_capture_format(pcm.format)) {
    std::vector<uint8_t> out;
    if (!pcm_convert(pcm.format, pcm.data.data(), pcm.data.size(), capture_format(), &out)) {
      MORLIN_LOG(plat::LOG_AUDIO, "%s: not loaded: cannot be converted for the capture", file.c_str());
      clear_slot(slot);
      return nullptr;
    }
    pcm.format = capture_format();
    pcm.data = std::move(out);
  }
  S.current = pcm.format;
  S.has_current = true;
  slot->format = std::move(pcm.format);
  slot->pcm = std::move(pcm.data);
  MORLIN_LOG(plat::LOG_AUDIO, "%s: loaded, %zu bytes of %u Hz, %u channels, %u bits", file.c_str(), slot->pcm.size(),
             unsigned(slot->format.rate), unsigned(slot->format.channels), unsigned(slot->format.bits));
  return slot;
}

void play_slot(SoundSlot* slot, bool loop) {
  if (!in_pool(slot) || !slot->used) return;
  if (S.ds_in_use) {
    if (!slot->converted) {
      slot->buffer = ds_create_buffer(slot->pcm.data(), slot->pcm.size(), slot->format);
      slot->pcm = std::vector<uint8_t>();
      slot->converted = true;
    }
    // The volume first: the mixer may run between the two calls.
    ds_set_volume(slot->buffer, slot->volume);
    ds_play(slot->buffer, loop);
    return;
  }
  if (!slot->converted) wave_out_play(slot->format, slot->pcm, loop);
}

// The engine's load-abort poll: the window and the frame step keep running
// while a sound file is read, and the load gives way to skipping, a menu
// save or load, and a mouse button pressed during the load. (A button
// already down when the load began does not abort it: otherwise the effect
// a click starts would never sound.)
bool engine_load_poll() {
  if (S.is_update < 0) S.is_update = res::env_int_default("IS_UPDATE", 1);
  if (S.is_update) {
    ui::PumpMessages();
    shell::frame_step_nonblocking(false);
  }
  if (core::unwinding() || core::upcalls().skip_active() || ui::upcalls().menu_saveload_pending()) return true;
  for (int i = 0; i < 3; ++i)
    if (ui::VButtonDown(kButtons[i]) && !S.held_at_load[i]) return true;
  return false;
}

// ---- Opcodes and built-ins ----

int32_t bi_sound_is_directsound() { return S.ds_in_use ? 1 : 0; }
// Always 1: the original reports its sound layer ready whatever the device.
int32_t bi_sound_ready_flag() { return 1; }

}  // namespace

// ---- DirectSound buffers (sound_local.h) ----

bool ds_ready() { return S.ds_device; }

BufferId ds_create_buffer(const uint8_t* pcm, size_t bytes, const WaveFormat& format) {
  if (!S.ds_device) return 0;
  BufferId id = mixer_create(format, pcm, bytes);
  if (!id) return 0;
  DsRecord* r = new_record(id);
  if (!r) {
    mixer_free(id);
    return 0;
  }
  if (S.capture) {
    // Sounds of the capture mode are all 44.1 kHz 16-bit stereo.
    r->frames = bytes / 4;
    r->shadow.resize(r->frames * 2);
    for (size_t i = 0; i < r->shadow.size(); ++i) r->shadow[i] = int16_t(le16(pcm + 2 * i));
  }
  return id;
}

BufferId ds_create_ring(const WaveFormat& format, size_t bytes) {
  if (!S.ds_device) return 0;
  BufferId id = mixer_create_stream(format, bytes);
  if (!id) return 0;
  if (!new_record(id)) {
    mixer_free(id);
    return 0;
  }
  return id;
}

void ds_play(BufferId b, bool loop) {
  if (DsRecord* r = record_of(b)) {
    if (S.capture) {
      r->state = loop ? 2 : 1;
      r->include = !S.exclude_next_play;
    }
    mixer_play(b, loop);
  }
  S.exclude_next_play = false;
}

void ds_stop(BufferId b) {
  DsRecord* r = record_of(b);
  if (!r) return;
  if (S.capture) {
    r->state = 0;
    r->position = 0;
  }
  mixer_stop(b);
  mixer_set_position(b, 0);
}

bool ds_is_playing(BufferId b) {
  DsRecord* r = record_of(b);
  if (!r) return false;
  return S.capture ? r->state != 0 : mixer_is_playing(b);
}

void ds_set_volume(BufferId b, int volume) {
  if (record_of(b)) mixer_set_volume(b, volume);
}

void ds_free_buffer(BufferId b) {
  if (!S.ds_device) return;
  if (DsRecord* r = record_of(b)) {
    mixer_free(b);
    *r = DsRecord{};
  }
}

void ds_exclude_next_play() { S.exclude_next_play = true; }

// ---- Lifecycle ----

void sound_init() {
  if (!S.device_open && plat::audio_is_open()) {
    // The host opened the device itself and pulls the mixer (a bench).
    S.device_open = true;
  } else if (!S.device_open) {
    std::string error;
    if (plat::audio_open(mixer_pull, nullptr, &S.info, &error)) {
      S.device_open = true;
      svc::AddSystemEnd(device_close);
      MORLIN_LOG(plat::LOG_AUDIO, "sound device: %s, %d Hz, %d frames per buffer, %d ms to the speaker",
                 S.info.driver.c_str(), S.info.rate, S.info.buffer_frames, S.info.latency_ms);
    } else {
      std::fprintf(stderr, "morlin: no sound device (%s): the title plays without sound\n", error.c_str());
    }
  }
  music_workers_start();
}

int sound_system_init() {
  if (S.system_done) return 1;
  if (!S.ds_device && !S.wave_open) return 1;
  S.system_done = true;
  for (SoundSlot& s : S.slots) clear_slot(&s);
  S.poll = noop_poll;
  S.ready = true;
  return 0;
}

bool sound_available() { return S.ready; }

void install_load_abort_poll() { S.poll = engine_load_poll; }

AbortPoll load_abort_poll() { return S.poll ? S.poll : noop_poll; }

void sound_on() {
  if (S.output_open) return;
  if (S.use_ds) {
    if (ds_init(0) != 0) {
      svc::MsgBoxInfo(svc::msg(svc::Msg::ds_switched_off));
      S.use_ds = false;
    } else {
      stream_enable();
      S.ds_in_use = true;
      mixer_set_wave_out(false);
    }
  }
  if (!S.use_ds) {
    wave_out_init();
    S.ds_in_use = false;
  }
  S.output_open = true;
  if (res::env_int_default("USEVOLUME", 0)) {
    bgm_set_volume(audio_setting_get("VolumeBGM", -500));
    voice_set_volume(audio_setting_get("VolumeCV", 0));
    se_set_volume(audio_setting_get("VolumeSE", 0));
  }
}

void sound_off() {
  if (!S.output_open) return;
  if (S.ds_in_use) {
    stream_disable();
    ds_release_all();
  } else {
    wave_out_close();
  }
  S.output_open = false;
}

bool sound_output_open() { return S.output_open; }
bool sound_is_directsound() { return S.ds_in_use; }
bool sound_use_ds() { return S.use_ds; }
void sound_set_use_ds(bool on) { S.use_ds = on; }

void audio_tick() {
  const uint32_t now = plat::ticks_ms();
  if (S.ticked && abs_diff(now, S.last_tick) < 200) return;
  S.ticked = true;
  S.last_tick = now;
  stream_service();
  music_cd_loop_check();
}

// ---- Slots ----

SoundSlot* sound_load(const char* name) { return load_slot(name, load_abort_poll()); }
SoundSlot* sound_load_uninterruptible(const char* name) { return load_slot(name, noop_poll); }
void sound_play(SoundSlot* slot) { play_slot(slot, false); }
void sound_play_loop(SoundSlot* slot) { play_slot(slot, true); }

void sound_stop(SoundSlot* slot) {
  if (!in_pool(slot) || !slot->used) return;
  if (S.ds_in_use && slot->converted) ds_stop(slot->buffer);
  else wave_out_stop();
}

void sound_free(SoundSlot* slot) {
  if (!in_pool(slot)) return;
  if (S.ds_in_use && slot->converted) ds_free_buffer(slot->buffer);
  clear_slot(slot);
}

void sound_set_volume(SoundSlot* slot, int volume) {
  if (!in_pool(slot) || !slot->used) return;
  slot->volume = volume;
  if (S.ds_in_use && slot->converted) ds_set_volume(slot->buffer, volume);
}

bool sound_is_playing(const SoundSlot* slot) {
  if (!in_pool(slot) || !slot->used) return false;
  if (S.ds_in_use && slot->converted) return ds_is_playing(slot->buffer);
  return wave_out_is_playing();
}

bool sound_slot_pcm(SoundSlot* slot, SlotPcm* out) {
  if (!in_pool(slot) || !slot->used || slot->converted) return false;
  out->format = &slot->format;
  out->data = slot->pcm.data();
  out->bytes = slot->pcm.size();
  return true;
}

int sound_slots_used() {
  int n = 0;
  for (const SoundSlot& s : S.slots) n += s.used;
  return n;
}

// ---- Capture ----

void sound_set_capture_mode(bool on) { S.capture = on; }
bool sound_capture_mode() { return S.capture; }

void ds_mix_for_capture(int16_t* out, int count) {
  if (count <= 0) return;
  DsRecord* order[kMaxBuffers];
  int n = 0;
  for (DsRecord& r : S.records)
    if (r.id && r.include && r.state != 0) order[n++] = &r;
  std::sort(order, order + n, [](const DsRecord* a, const DsRecord* b) { return a->seq > b->seq; });
  auto add = [](int16_t* o, const int16_t* s, size_t frames) {
    for (size_t i = 0; i < frames * 2; ++i) o[i] = int16_t(std::clamp(int(o[i]) + int(s[i]), -32768, 32767));
  };
  for (int k = 0; k < n; ++k) {
    DsRecord* r = order[k];
    int16_t* o = out;
    size_t left = size_t(count);
    while (left && r->state != 0) {
      if (r->frames == 0) {
        r->state = 0;
        break;
      }
      size_t remaining = r->frames - r->position;
      if (remaining > left) {
        add(o, &r->shadow[r->position * 2], left);
        r->position += left;
        break;
      }
      add(o, &r->shadow[r->position * 2], remaining);
      o += remaining * 2;
      left -= remaining;
      r->position = 0;
      if (r->state != 2) r->state = 0;
    }
  }
}

// ---- Tests and opcodes ----

void sound_reset() {
  stream_reset();
  for (DsRecord& r : S.records)
    if (r.id) mixer_free(r.id);
  wave_out_stop();
  if (S.device_open) plat::audio_close();
  svc::DelSystemEnd(device_close);
  svc::DelSystemEnd(ds_release_all);
  svc::DelSystemEnd(wave_out_close);
  S = State{};
  mixer_reset();
}

void sound_register_opcodes() {
  core::bind<&sound_off>(core::Op::SOUND_OFF);
  core::bind<&sound_on>(core::Op::SOUND_ON);
  core::bind_builtin<&bi_sound_is_directsound>(core::Bi::sound_is_directsound);
  core::bind_builtin<&bi_sound_ready_flag>(core::Bi::sound_ready_flag);
}

}  // namespace audio
