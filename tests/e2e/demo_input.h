// The input script that plays the demo title (demo/) to its end: a right
// click and a left click at the pictures' wait, then the story scene's
// clicks at each pause of its message window and the hero's name typed into
// its name-entry dialog (山田 / 花子), then the sound scene's four clicks.
// Times are on the headless virtual clock.
#pragma once

namespace e2e {

inline const char* kDemoInput =
    "6000 click right 100 100\n7000 click left 100 100\n"
    // story.mrl: the pauses, the dialog at 23125, the backlog's wait at 28235.
    "19785 click left 300 400\n21755 click left 300 400\n23125 click left 300 400\n"
    "23525 text 山田\n23625 key Tab\n23725 text 花子\n23825 key Enter\n"
    "25345 click left 300 400\n26985 click left 300 400\n28235 click left 300 400\n"
    "29035 click left 300 400\n29835 click left 300 400\n"
    // sound.mrl: the pause after the voice line, two clicks for the effects,
    // one after the change of scene.
    "37000 click left 300 400\n38000 click left 300 400\n39000 click left 300 400\n40500 click left 300 400\n";

}  // namespace e2e
