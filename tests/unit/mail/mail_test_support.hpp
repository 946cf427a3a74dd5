// Shared fixtures of the mail unit tests: a temporary data folder (PROGRAMDATA) and the
// console lines printed while a test runs.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mail/secret_codec.hpp"
#include "util/console.hpp"
#include "util/strings.hpp"

namespace mailtest {

// Gives each mail test its own data folder and collects every console line it prints.
class MailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the trailing Xs in place, so the pattern has to be a writable array.
    char pattern[] = "/tmp/velmora-mail-XXXXXX";
    root_ = mkdtemp(pattern);
    // The mail code is expected to build its paths from PROGRAMDATA, so every read and write lands
    // under root_.
    setenv("PROGRAMDATA", root_.c_str(), 1);
    // The sink has no captures and receives this fixture through the context pointer; the flag
    // argument is ignored.
    util::setConsoleSink(
        [](std::string_view line, bool, void* self) { static_cast<MailTest*>(self)->lines_.emplace_back(line); }, this);
  }
  void TearDown() override {
    // The sink and codec are reset before the folder is removed so that later tests do not reach a
    // destroyed fixture or a leftover codec.
    util::setConsoleSink(nullptr, nullptr);
    mail::setSecretCodec(nullptr, nullptr);
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing during teardown.
    std::filesystem::remove_all(root_, ec);
  }

  std::filesystem::path dataFolder() const { return root_ / "Velmora"; }
  std::filesystem::path configPath() const { return dataFolder() / "email_config.json"; }

  void writeConfig(const std::string& text) {
    std::filesystem::create_directories(dataFolder());
    // Binary mode writes the text byte for byte, so readConfig returns exactly what was written.
    std::ofstream(configPath(), std::ios::binary) << text;
  }
  std::string readConfig() const {
    std::ifstream in(configPath(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string console() const { return util::join(lines_, "\n"); }
  bool printed(const std::string& line) const {
    for (const auto& l : lines_)
      if (l == line) return true;
    return false;
  }

  // A reversible stand-in for the dashboard's cipher, with the same prefix.
  static void useTestCodec() {
    mail::setSecretCodec([](std::string_view plain) { return "ENC:" + util::encodeBase64(plain); },
                         [](std::string_view stored) {
                           // Values without the prefix pass through unchanged, which lets a plain
                           // stored password still load.
                           if (!util::startsWith(stored, "ENC:")) return std::string(stored);
                           // value() throws if the text after the prefix is not valid base64.
                           return util::decodeBase64(stored.substr(4)).value();
                         });
  }

  std::filesystem::path root_;
  std::vector<std::string> lines_;
};

}  // namespace mailtest
