// The services that the layers below the files cannot call directly, since
// they sit above them: the console's show_msg for the catalogue's messages,
// save_config for the macro screen's save question. Every program connects
// them at start; reset_program_state connects them again.
#pragma once

namespace tal {

void connect_file_services();

}  // namespace tal
