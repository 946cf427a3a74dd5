/*
 * Tests the path confinement check, whole-file reading and existence check against a scratch tree
 * built under the temp directory. The tree holds a file inside the "in" folder, a secret file
 * beside that folder, a file symlink leading out and a directory symlink that stays inside. The
 * check must therefore judge where each path really resolves, not how it is spelled.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "util/file_io.hpp"

namespace fs = std::filesystem;

TEST(FileIo, ConfinementResolvesLinksAndDotDot) {
  // The process id keeps runs that happen at the same time from sharing one tree, and remove_all
  // clears anything an earlier run left behind.
  const fs::path root = fs::temp_directory_path() / ("velmora_file_io_" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "in" / "sub");
  fs::create_directories(root / "in2");
  std::ofstream(root / "in" / "sub" / "a.cfg") << "config";
  std::ofstream(root / "outside.txt") << "secret";
  // This link is spelled inside "in" but resolves to outside.txt, so it must be judged outside.
  fs::create_symlink(root / "outside.txt", root / "in" / "link.txt");
  fs::create_directory_symlink(root / "in" / "sub", root / "in" / "inner");
  struct Case {
    fs::path path;
    bool within;
  } cases[] = {
      {root / "in" / "sub" / "a.cfg", true},
      {root / "in" / "inner" / "a.cfg", true},         // link that stays inside
      {root / "in" / "not_yet_there.cfg", true},       // need not exist
      {root / "in", true},                             // the folder itself
      {root / "in" / "link.txt", false},               // link that leads out
      {root / "in" / ".." / "outside.txt", false},
      {root / "in2" / "x", false},                     // a sibling sharing the name's start
      {root, false},
  };
  // Each failure prints the path it was checking, so a wrong case is easy to spot.
  for (const auto& c : cases) EXPECT_EQ(util::isWithinFolder(c.path, root / "in"), c.within) << c.path;

  EXPECT_EQ(util::readFileOrThrow(root / "in" / "sub" / "a.cfg"), "config");
  EXPECT_THROW(util::readFileOrThrow(root / "missing"), std::runtime_error);
  EXPECT_TRUE(util::pathExists(root / "in"));
  // An empty path counts as absent rather than throwing.
  EXPECT_FALSE(util::pathExists(""));
  EXPECT_FALSE(util::pathExists(root / "missing"));
  fs::remove_all(root);
}
