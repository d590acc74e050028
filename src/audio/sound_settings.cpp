// The sound layer's user settings (see sound_settings.h).
#include "audio/sound_settings.h"

#include <cstdio>

#include "audio/music.h"
#include "audio/sound.h"
#include "audio/voice.h"
#include "audio/volume.h"
#include "data/env.h"
#include "services/shutdown.h"
#include "shell/settings.h"

namespace audio {

namespace {

struct State {
  bool located = false;
  char file[260] = "";
  char section[260] = "";
};

State S;

// The store's file and section: the environment's INIFILE and INISECTION.
void locate() {
  if (S.located) return;
  S.located = true;
  res::env_string_default("INIFILE", S.file, sizeof S.file, "DIDIREVA.INI");
  res::env_string_default("INISECTION", S.section, sizeof S.section, "MORLIN_SEC");
}

}  // namespace

int audio_setting_get(const char* key, int default_value) {
  locate();
  return shell::setting_get_int(S.section, key, default_value, S.file);
}

void audio_setting_get_string(const char* key, const char* default_value, char* out, size_t size) {
  locate();
  shell::setting_get_string(S.section, key, default_value, out, size, S.file);
}

void audio_setting_put(const char* key, int value, bool flush) {
  locate();
  char text[16];
  std::snprintf(text, sizeof text, "%d", value);
  if (flush) shell::setting_put_flush(S.section, key, text, S.file);
  else shell::setting_put(S.section, key, text, S.file);
}

void sound_settings_load() {
  // Master volume control: a gain on our own output, never the system's.
  if (audio_setting_get("VolControl", 0)) {
    master_enable();
    master_set(audio_setting_get("VolumeMaster", master_get()));
  } else {
    master_disable();
  }
  // Voices: the environment's VOICE says which settings the title offers.
  int voice = audio_setting_get("Voice", 0);
  const int offered = res::env_int_default("VOICE", 0);
  if (offered <= 0) voice = 1;
  else if (offered == 1 && voice != 1) voice = 0;
  if (voice < 0 || voice > 4) voice = 0;   // the table has five rows
  voice_set_setting(voice);
  audio_setting_put("Voice", voice);
  // Effects: only a title with SOUNDFX lets them be switched off.
  int sound = audio_setting_get("Sound", 0) ? 1 : 0;
  if (!res::env_int_default("SOUNDFX", 0)) sound = 0;
  effects_set_setting(sound);
  audio_setting_put("Sound", sound);
  // DirectSound, then the output opens.
  int use_ds = audio_setting_get("UseDS", 1);
  audio_setting_put("UseDS", 0, true);
  if (!res::env_int_default("USE_DS", 0)) use_ds = 0;
  sound_set_use_ds(use_ds != 0);
  sound_on();
  // The music setting, validated against what the title offers and the devices.
  int music = audio_setting_get("Music", 2);
  audio_setting_put("Music", 2, true);
  music_apply_setting(music_valid_setting(music));
  // The CD drive (track files stand for the disc; the value is kept as it is).
  int drive = audio_setting_get("CDPLAYDRIVE", -1);
  music_set_cd_drive(drive);
  audio_setting_put("CDPLAYDRIVE", drive);
  music_set_duck_on_talk(audio_setting_get("VolCtrlOnTalk", 0) != 0);
  svc::AddSystemEnd(sound_settings_save);
}

void sound_settings_save() {
  svc::DelSystemEnd(sound_settings_save);
  audio_setting_put("UseDS", sound_pending_ds() ? 1 : 0);
  if (music_applied_setting() >= 0) audio_setting_put("Music", music_applied_setting());
}

void sound_settings_reset() {
  svc::DelSystemEnd(sound_settings_save);
  S = State{};
}

}  // namespace audio
