// Label text: free text drawn outside the message window at a position of
// any page (LABEL_FONT, LABEL_POS, LABEL_COLOR, LABEL_TEXT, LABEL_NUMBER,
// LABEL_PUSH, LABEL_POP). Labels use the renderer's message font with their
// own sizes, are reported changed at once (no reveal) and are not recorded
// in the history.
#pragma once

#include <string_view>

namespace txt {

constexpr int LABEL_CENTRED = 60000;   // LABEL_POS x or y: centred on the page

// Draws a label at the label position (LABEL_TEXT).
void label_text(std::string_view text_sjis);
// The renderer's font was made for the message window: the next label makes its own again.
void label_font_touched();

void label_reset();
void label_register_opcodes();

}  // namespace txt
