// The two file-dialog routes. A dashboard on a server has no desktop to show a dialog on,
// so the dialog helpers beside the program (python_bridge/folder_dialog.py and
// save_dialog.py) keep the dialog scripts' contract - arguments in, the chosen path or
// "CANCELLED" out - and answer "CANCELLED"; the routes then answer as for a cancelled
// dialog. Only a helper that cannot be started at all answers success false.
// Thread-safe; each call runs one child process from an argument vector (no shell).
#pragma once

#include <string>

#include "util/json_fwd.hpp"

namespace transfer {

// The default extension of a save dialog: the text after the first "*." of the filter, cut
// before its first ")" and then its first "|"; "zip" when the filter has no "*.".
std::string defaultExtension(const std::string& filter);

util::Json folderDialogReply(const std::string& body);
util::Json saveFileDialogReply(const std::string& body);

}  // namespace transfer
