// Internal to src/netmap: the keyword lists and tables of the neighbour classification
// (neighbor_classification_table.cpp), read by neighbor_classification.cpp.
#pragma once

#include <span>
#include <string_view>

namespace netmap::detail {

struct CategoryKeywords {
  std::string_view category;
  std::span<const std::string_view> keywords;
};

struct VendorKeyword {
  std::string_view keyword;
  std::string_view vendor;
};

std::span<const std::string_view> gearPlatformKeywords();  // tested on the platform
std::span<const std::string_view> gearModelKeywords();     // tested on the identifier
std::span<const std::string_view> gearRoleKeywords();      // tested on the identifier
std::span<const CategoryKeywords> categoryKeywords();
std::span<const std::string_view> networkVendorOuis();
std::span<const std::string_view> networkVendorNames();    // lower case, whole-text match
std::span<const VendorKeyword> vendorKeywords();

}  // namespace netmap::detail
