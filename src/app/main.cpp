// The morlin command: reads the command line, takes the title's instance
// lock, enters the title folder, starts the platform (SDL window or the
// headless backend) and hands over to the engine, which never returns.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/engine.h"
#include "app/show_settings.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "platform/sdl_module.h"

namespace {

// Typed options land in plain locals, are checked, and are then split into two sets: plat::Options
// for the window or headless backend and app::EngineOptions for the engine. A bad command line
// ends with code 2 before the title folder is touched, while a folder or window that cannot be
// opened ends with 1. The paths stored in both sets are made absolute before the current directory
// changes. --settings shares the route up to that change, then leaves through its own branch
// without loading a window backend.
constexpr const char* kVersion = MORLIN_VERSION;

// An empty string stays empty, so an option left out still reads as left out. Normalizing works on
// the text alone and does not follow symlinks: "../a/./b" typed in /x/y becomes /x/a/b. On an
// error the path comes back as typed.
std::string absolute(const std::string& p) {
  if (p.empty()) return p;
  std::error_code ec;
  std::filesystem::path a = std::filesystem::absolute(p, ec);
  return ec ? p : a.lexically_normal().string();
}

// "MS:FILE.png" -> the screenshot entry; false when it is not that form.
bool parse_shot(const std::string& s, plat::Options::Screenshot* out) {
  // The first colon splits the entry, so the file name may hold more of them: "1500:a:b.png" means
  // a:b.png at 1500 ms.
  size_t colon = s.find(':');
  if (colon == 0 || colon == std::string::npos || colon + 1 >= s.size()) return false;
  uint64_t ms = 0;
  for (size_t i = 0; i < colon; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    ms = ms * 10 + uint64_t(s[i] - '0');
    // Tested after every digit, so ms is at most 4294967295 before the next multiplication and the
    // 64-bit sum cannot wrap, however many digits are typed.
    if (ms > UINT32_MAX) return false;
  }
  // *out is written only once the whole entry has passed; a rejected one leaves it untouched.
  out->at_ms = uint32_t(ms);
  out->path = absolute(s.substr(colon + 1));
  return true;
}

// CLI11's help with our own usage line.
struct MorlinFormatter : CLI::Formatter {
  // Replaces the usage line alone; the option list still comes from CLI::Formatter.
  std::string make_usage(const CLI::App*, std::string) const override {
    return "\nUsage: morlin [--headless] [options] TITLE_DIR\n";
  }
};

// Returns the exit code, so main can print and leave in one return statement.
int usage_error(const CLI::App&, const std::string& what) {
  std::fprintf(stderr, "morlin: %s\nUsage: morlin [--headless] [options] TITLE_DIR\nRun 'morlin --help' for the options.\n",
               what.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread starts: Ctrl-C and SIGTERM go through the engine's quit path.
  plat::process_signals_start();
  CLI::App app{"Morlin: plays Japanese visual-novel titles from their data folder.", "morlin"};
  app.formatter(std::make_shared<MorlinFormatter>());
  app.set_version_flag("--version", std::string("morlin ") + kVersion);

  std::string title_dir;
  bool headless = false, debug = false, integer_scale = false, fullscreen = false;
  std::string save_dir, config_dir, log_channels, filter = "linear";
  // 0 lies outside the 1 to 16 that --scale accepts, so it can only mean that the option was not
  // given.
  int scale = 0;
  // -1 means no limit was given; both options accept 0 and up, so no typed value collides with it.
  int64_t until = -1, max_steps = -1;
  std::string input_file, answer, shot_exit, audio_out, date;
  std::vector<std::string> shots;

  app.add_option("TITLE_DIR", title_dir, "The title's folder (the one with its environment file)")->required()->type_name("");
  app.add_flag("--headless", headless, "Run without a display: virtual clock, scripted input, screenshots");
  app.add_flag("--debug", debug, "Report script errors as message boxes, whatever the settings say");
  bool show_settings = false;
  app.add_flag("--settings", show_settings,
               "Print the title's user settings, each with where its value comes from, and exit");
  app.add_option("--save-dir", save_dir, "Folder for save files and system data (default: per user)")->type_name("DIR");
  app.add_option("--config-dir", config_dir, "Folder for the user settings (default: $XDG_CONFIG_HOME/morlin)")->type_name("DIR");
  app.add_option("--log", log_channels,
                 "Diagnostics on stderr: all, or a comma list of script,data,gfx,text,input,timer,audio,persist,ui,shell,platform")
      ->type_name("CHANNELS");
  app.add_option("--scale", scale, "Window size as a multiple of the game picture (default: fit the desktop)")
      ->check(CLI::Range(1, 16))->type_name("N");
  app.add_flag("--integer-scale", integer_scale, "Scale the picture by whole factors only");
  app.add_option("--filter", filter, "Scaling filter: linear or nearest")->check(CLI::IsMember({"linear", "nearest"}))->type_name("");
  app.add_flag("--fullscreen", fullscreen, "Start in borderless full screen");
  // The pointers of the headless-only options are kept because their count() is needed after
  // parsing. A new option of this kind must also join the list in the loop below.
  auto* o_until = app.add_option("--until", until, "Headless: stop when the virtual clock reaches MS")
                      ->check(CLI::Range(int64_t(0), int64_t(UINT32_MAX)))->type_name("MS");
  auto* o_steps = app.add_option("--max-steps", max_steps, "Headless: stop after N message-pump steps")
                      ->check(CLI::Range(int64_t(0), int64_t(1) << 53))->type_name("N");
  auto* o_input = app.add_option("--input", input_file, "Headless: input script (lines \"MS ACTION ARGS...\")")->type_name("FILE");
  auto* o_answer = app.add_option("--answer", answer, "Headless: answer every message box ok, cancel, yes or no")
                       ->check(CLI::IsMember({"ok", "cancel", "yes", "no"}))->type_name("");
  auto* o_date = app.add_option("--date", date, "Headless: the calendar date and time (UTC) the title sees; default 2000-01-01T00:00:00")
                     ->type_name("YYYY-MM-DD[THH:MM[:SS]]");
  auto* o_shot = app.add_option("--screenshot", shots, "Headless: write the window at MS to FILE.png (repeatable)")
      ->type_name("MS:FILE.png");
  auto* o_shot_exit = app.add_option("--screenshot-exit", shot_exit, "Headless: write the window to FILE.png when the run ends")
      ->type_name("FILE.png");
  auto* o_audio = app.add_option("--audio-out", audio_out,
                                 "Headless: write the run's whole sound to FILE.wav (44.1 kHz 16-bit stereo)")
                      ->type_name("FILE.wav");

  // The help and version exceptions derive from ParseError, so their handlers must stay ahead of
  // it; otherwise --help would end as a usage error with code 2.
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    return usage_error(app, e.what());
  }

  plat::Options opt;
  // Goes by whether the option was typed, not by its value, so "--until 0" without --headless is
  // refused too.
  for (CLI::Option* o : {o_until, o_steps, o_input, o_answer, o_date, o_shot, o_shot_exit, o_audio})
    if (o->count() && !headless) return usage_error(app, o->get_name() + " needs --headless");
  for (const std::string& s : shots) {
    plat::Options::Screenshot shot;
    if (!parse_shot(s, &shot)) return usage_error(app, "--screenshot wants MS:FILE.png, got \"" + s + "\"");
    opt.screenshots.push_back(shot);
  }
  if (!date.empty() && !plat::parse_calendar(date, &opt.date))
    return usage_error(app, "--date wants YYYY-MM-DD or YYYY-MM-DDTHH:MM[:SS], got \"" + date + "\"");
  if (!plat::log_configure(log_channels.c_str())) return usage_error(app, "unknown --log channel in \"" + log_channels + "\"");
  plat::notices_enable(true);

  if (!plat::is_dir(title_dir)) {
    std::error_code ec;
    // This lookup only chooses the wording of the message. With an error code it does not throw,
    // and a lookup that fails reads as "no such folder".
    bool there = std::filesystem::exists(title_dir, ec);
    std::fprintf(stderr, "morlin: %s: %s\n", title_dir.c_str(), there ? "not a folder" : "no such folder");
    return 1;
  }
  // A second window on the same title hands over to the first (brings it to
  // the front) and leaves, before reading anything. Headless runs are kept
  // apart by their save folder instead (the engine locks it).
  if (!headless && !show_settings) {
    long pid = 0;
    // Only Busy turns this start away; any other result carries on. pid stays 0 when the holder is
    // not known, and the message then leaves the process out.
    if (plat::folder_lock("title", title_dir, &pid) == plat::LockResult::Busy) {
      const bool raised = plat::hand_over_to_running(title_dir);
      std::string who = pid > 0 ? " (process " + std::to_string(pid) + ")" : std::string();
      std::fprintf(stderr, "morlin: %s is already running%s; %s\n", absolute(title_dir).c_str(), who.c_str(),
                   raised ? "its window is brought to the front" : "this start leaves it to that run");
      // Leaving the title to the run that has it counts as success, whether or not its window
      // could be raised.
      return 0;
    }
  }

  opt.scale = scale;
  opt.integer_scale = integer_scale;
  opt.linear_filter = filter == "linear";
  opt.fullscreen = fullscreen;
  // These names were typed relative to the folder the command was started in, so they must be
  // resolved before current_path moves to the title folder.
  opt.input_file = absolute(input_file);
  opt.screenshot_exit = absolute(shot_exit);
  opt.audio_out = absolute(audio_out);
  opt.until_ms = until;
  opt.max_steps = max_steps;
  // Four words fold into two results: cancel and no give Cancel; ok, yes and a missing --answer
  // give Ok.
  opt.default_answer = (answer == "cancel" || answer == "no") ? plat::BoxResult::Cancel : plat::BoxResult::Ok;

  app::EngineOptions eo;
  eo.title_dir = absolute(title_dir);
  eo.force_debug = debug;
  eo.save_dir = absolute(save_dir);
  eo.config_dir = absolute(config_dir);

  std::error_code ec;
  // Both show_settings and engine_main expect the title folder to be the current directory, so
  // this comes before either is reached.
  std::filesystem::current_path(eo.title_dir, ec);
  if (ec) {
    std::fprintf(stderr, "morlin: cannot enter %s: %s\n", eo.title_dir.c_str(), ec.message().c_str());
    return 1;
  }

  std::string error;
  // Starts with default platform options, so --scale, --screenshot and the like have no effect on
  // the printout.
  if (show_settings) {
    // Read the way start-up reads them, headless: no window, nothing written.
    if (!plat::init(plat::headless_backend(), plat::Options{}, &error)) {
      std::fprintf(stderr, "morlin: %s\n", error.c_str());
      return 1;
    }
    return app::show_settings(eo, stdout);
  }
  // The SDL backend is loaded only when a window is wanted; a null result leaves its reason in
  // error.
  const plat::Backend* backend = headless ? plat::headless_backend() : plat::load_sdl_backend(&error);
  if (!backend) {
    std::fprintf(stderr, "morlin: cannot open a window: %s (use --headless to run without a display)\n", error.c_str());
    return 1;
  }
  if (!plat::init(backend, opt, &error)) {
    // The headless backend fails only on its command-line files; the SDL
    // backend says what it is missing.
    std::fprintf(stderr, "morlin: %s\n", error.c_str());
    // 2 matches usage_error, since the cause lies in files named on the command line.
    return headless ? 2 : 1;
  }
  if (!headless) plat::hand_over_listen(title_dir);
  app::engine_main(eo);
}
