// Internal to src/netmap: the shape of the device-type rules and the tables that hold them
// (device_type_table.cpp, device_icon_table.cpp), read by device_type.cpp.
#pragma once

#include <initializer_list>
#include <span>
#include <string_view>

namespace netmap::detail {

enum class Field { Type, Vendor, Descr };

// Holds when the field has one of the words (or, with `exact`, is one of them).
struct Test {
  Field field;
  std::initializer_list<std::string_view> words;
  bool exact = false;
};

struct Branch {
  Test test;
  const char* result;
};

// The rule applies when any of `when` holds; then the first branch that holds gives the
// type, else `otherwise`; a null `otherwise` lets the search go on with the next rule.
struct TypeRule {
  std::initializer_list<Test> when;
  std::initializer_list<Branch> branches = {};
  const char* otherwise = nullptr;
};

struct ColorEntry {
  std::string_view type;
  std::string_view color;
};

struct IconEntry {
  std::initializer_list<std::string_view> names;  // lower-case type names
  std::string_view svg;                            // plain markup, encoded when handed out
};

std::span<const TypeRule> typeRules();
std::span<const ColorEntry> colorTable();
std::span<const IconEntry> iconTable();
std::string_view defaultIconSvg();

}  // namespace netmap::detail
