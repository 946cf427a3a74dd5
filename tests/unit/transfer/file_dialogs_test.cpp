/*
 * Checks that the default extension comes from the first *.ext pattern in a filter string, and
 * that zip is used when there is none.
 */
#include "transfer/file_dialogs.hpp"

#include <gtest/gtest.h>

namespace {

TEST(FileDialogs, DefaultExtensionComesFromTheFilter) {
  EXPECT_EQ(transfer::defaultExtension("Config (*.cfg)|*.cfg"), "cfg");
  EXPECT_EQ(transfer::defaultExtension("ZIP files (*.zip)|*.zip|All files (*.*)|*.*"), "zip");
  EXPECT_EQ(transfer::defaultExtension("*.txt|All"), "txt");
  EXPECT_EQ(transfer::defaultExtension("Everything"), "zip");
  EXPECT_EQ(transfer::defaultExtension(""), "zip");
}

}  // namespace
