/*
 * Runs a Python helper script from the program's python_bridge folder as a child process, and
 * turns its output into a JSON reply for a folder or save dialog. readKeys overlays the request's
 * text keys on the route's defaults. runDialog builds the argument vector and waits up to ten
 * minutes. isChoice then decides whether the trimmed output is a chosen path. Every outcome other
 * than exit 0 with a non-empty output other than "CANCELLED" gives the cancelled reply; only a
 * helper that cannot start gives success false.
 */
#include "transfer/file_dialogs.hpp"

#include <vector>

#include "core/paths.hpp"
#include "platform/process.hpp"
#include "platform/program_dir.hpp"
#include "util/console.hpp"
#include "util/json.hpp"
#include "util/replies.hpp"
#include "util/strings.hpp"

namespace transfer {
namespace {
using util::consoleLine;

// The helper's trimmed output and its exit code; the code is -1 when the process timed out.
struct DialogOutcome {
  std::string output;
  int exitCode = -1;
};

// Takes the text keys the body carries; a body that is not a JSON object changes nothing.
void readKeys(const std::string& body, const std::vector<std::pair<const char*, std::string*>>& keys) {
  // Keys are applied in the order given. If a later optString throws, the keys already written
  // keep their new values and the rest keep their defaults.
  if (body.empty()) return;
  try {
    const util::Json parsed = util::parseJson(body);
    if (!parsed.is_object()) return;
    for (const auto& [key, target] : keys)
      if (parsed.contains(key)) *target = util::optString(parsed, key);
  } catch (const std::exception&) {
    // keeps the defaults
  }
}

DialogOutcome runDialog(const std::string& script, const std::vector<std::string>& args) {
  // The argument vector is the interpreter from findEmbeddedPython, then the script path under
  // python_bridge, then the route's arguments in order.
  const std::string python = core::findEmbeddedPython();
  std::vector<std::string> argv = {python, (platform::programDir() / "python_bridge" / script).string()};
  argv.insert(argv.end(), args.begin(), args.end());
  platform::ProcessOptions options;
  options.timeout = std::chrono::minutes(10);  // a person may take a while to choose
  const auto result = platform::runProcess(argv, options);
  if (!result.started) throw std::runtime_error("cannot start the dialog helper: " + result.error);
  // A timeout is reported as exit code -1, which isChoice never accepts.
  return {util::trimBlank(result.output), result.timedOut ? -1 : result.exitCode};
}

// Exit 0 with a path is a choice. Exit 0 with "CANCELLED", an empty output, or any non-zero exit
// is treated as a cancel.
bool isChoice(const DialogOutcome& o) { return o.exitCode == 0 && !o.output.empty() && o.output != "CANCELLED"; }

util::Json cancelledReply() {
  util::Json reply = util::Json::object();
  reply["success"] = true;
  reply["cancelled"] = true;
  reply["path"] = "";
  return reply;
}

void printResult(const DialogOutcome& o) {
  consoleLine("[File Dialog] Result: " + o.output + " (exit: " + std::to_string(o.exitCode) + ")");
}
}  // namespace

// The default filter "ZIP files (*.zip)|*.zip|…" gives "zip)|*.zip|…" after the first "*.", which
// is cut at ")" to "zip". "*.txt|*.txt" has no ")" and is cut at "|" to "txt". "All (*.*)" yields
// "*".
std::string defaultExtension(const std::string& filter) {
  const auto star = filter.find("*.");
  if (star == std::string::npos) return "zip";
  std::string ext = filter.substr(star + 2);
  if (const auto paren = ext.find(')'); paren != std::string::npos) ext.resize(paren);
  if (const auto bar = ext.find('|'); bar != std::string::npos) ext.resize(bar);
  return ext;
}

util::Json folderDialogReply(const std::string& body) {
  std::string filename = "export.zip";
  std::string title = "Select destination folder";
  // Keys are read outside the try, so a malformed body quietly keeps the defaults instead of
  // failing.
  readKeys(body, {{"filename", &filename}, {"title", &title}});
  try {
    consoleLine("[File Dialog] Opening folder browser, title: " + title);
    const DialogOutcome outcome = runDialog("folder_dialog.py", {title});
    printResult(outcome);
    if (!isChoice(outcome)) return cancelledReply();
    util::Json reply = util::Json::object();
    reply["success"] = true;
    reply["cancelled"] = false;
    reply["path"] = outcome.output;
    // The requested file name is not passed to the folder helper; it is only echoed back as
    // "suggested_filename".
    reply["suggested_filename"] = filename;
    return reply;
  } catch (const std::exception& e) {
    consoleLine(std::string("[File Dialog] Error: ") + e.what());
    return util::failureReply(e.what());
  }
}

util::Json saveFileDialogReply(const std::string& body) {
  std::string filename = "export.zip";
  std::string title = "Save File";
  std::string filter = "ZIP files (*.zip)|*.zip|All files (*.*)|*.*";
  readKeys(body, {{"filename", &filename}, {"title", &title}, {"filter", &filter}});
  try {
    consoleLine("[File Dialog] Opening save dialog, filename: " + filename);
    // The save helper gets its arguments in the order title, file name, default extension.
    const DialogOutcome outcome = runDialog("save_dialog.py", {title, filename, defaultExtension(filter)});
    printResult(outcome);
    if (!isChoice(outcome)) return cancelledReply();
    util::Json reply = util::Json::object();
    reply["success"] = true;
    reply["cancelled"] = false;
    reply["path"] = outcome.output;
    return reply;
  } catch (const std::exception& e) {
    consoleLine(std::string("[File Dialog] Error: ") + e.what());
    return util::failureReply(e.what());
  }
}

}  // namespace transfer
