// The "Set Colors" screen: edits the colour table in place.
#pragma once

namespace tal {

void set_colors();

}  // namespace tal
