// The input script that plays the demo title (demo/) to its end. Times are
// on the headless virtual clock.
//   - The choices (choices.mrl, first in "start"), which take every path
//     once: the question by the mouse (the second answer, the second again,
//     the one left), the picture buttons by the keyboard (the first key hands
//     the menu to the keyboard on the sun, then right to the moon, down to
//     the heart, left to the star), the hurried question left to time out
//     ("start" begins again), then answered with Enter. They end at
//     kDemoChoicesMs; everything after counts from there.
//   - A right click and a left click at the pictures' wait, then the story
//     scene's clicks at each pause of its message window and the hero's name
//     typed into its name-entry dialog (山田 / 花子), then the sound
//     scene's four clicks.
#pragma once

namespace e2e {

constexpr int kDemoChoicesMs = 17200;

inline const char* kDemoInput =
    // choices.mrl
    "500 click left 300 250\n2000 click left 300 250\n3500 click left 300 180\n"
    "5000 keydown Down\n5050 keyup Down\n5300 keydown Enter\n5350 keyup Enter\n"
    "6800 keydown Right\n6850 keyup Right\n7100 keydown Enter\n7150 keyup Enter\n"
    "8600 keydown Down\n8650 keyup Down\n8900 keydown Enter\n8950 keyup Enter\n"
    "10400 keydown Left\n10450 keyup Left\n10700 keydown Enter\n10750 keyup Enter\n"
    "16200 keydown Enter\n16250 keyup Enter\n"
    // the pictures' wait (kDemoChoicesMs + 6000, + 7000)
    "23200 click right 100 100\n24200 click left 100 100\n"
    // story.mrl: the pauses, the dialog at 40325, the backlog's wait at 45435.
    "36985 click left 300 400\n38955 click left 300 400\n40325 click left 300 400\n"
    "40725 text 山田\n40825 key Tab\n40925 text 花子\n41025 key Enter\n"
    "42545 click left 300 400\n44185 click left 300 400\n45435 click left 300 400\n"
    "46235 click left 300 400\n47035 click left 300 400\n"
    // sound.mrl: the pause after the voice line, two clicks for the effects,
    // one after the change of scene.
    "54200 click left 300 400\n55200 click left 300 400\n56200 click left 300 400\n57700 click left 300 400\n";

}  // namespace e2e
