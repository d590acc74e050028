// The sound layer's user settings (see sound_settings.h).
#include "audio/sound_settings.h"

#include "audio/music.h"
#include "audio/sound.h"
#include "audio/voice.h"
#include "audio/volume.h"
#include "shell/settings.h"

namespace audio {

int audio_setting_get(const char* key, int default_value) {
  return shell::setting_get_int(nullptr, key, default_value, nullptr);
}

void audio_setting_get_string(const char* key, const char* default_value, char* out, size_t size) {
  shell::setting_get_string(nullptr, key, default_value, out, size, nullptr);
}

void sound_settings_load() {
  using shell::Setting;
  const auto value = shell::setting_value;
  if (value(Setting::VolControl)) {
    // The gain is enabled before its value is set; with VolControl off, VolumeMaster is not
    // applied.
    master_enable();
    master_set(value(Setting::VolumeMaster));
  } else {
    master_disable();
  }
  voice_set_setting(value(Setting::Voice));
  // Any nonzero value switches the effects off, so Sound = 0 is the audible state.
  effects_set_setting(value(Setting::Sound));
  sound_set_use_ds(value(Setting::UseDS) != 0);
  // UseDS has to be set by now, since it decides which backend is tried first. The music setting
  // follows, as its validation depends on the devices.
  sound_on();
  music_apply_setting(music_valid_setting(value(Setting::Music)));
  music_set_cd_drive(value(Setting::CDPLAYDRIVE));
  music_set_duck_on_talk(value(Setting::VolCtrlOnTalk) != 0);
}

}  // namespace audio
