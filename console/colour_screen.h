// The "Set Colors" screen: edits the colour table in place.
#pragma once

namespace tal {

// Sets the display up for the settings' method and shows one line per
// colour role (no selector bar in the DOS method, no border on MDA), each in
// its own colours as they change: arrow keys choose the role and the column
// (style, foreground, background), + or Space and - cycle the value, Enter
// ends with the cursor on row 12.
void set_colors();

}  // namespace tal
