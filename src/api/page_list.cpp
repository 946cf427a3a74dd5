/*
 * Reads the page list JSON into MenuPage entries, section by section in order, and keeps the
 * parsed list for the life of the program.
 */
#include "api/page_list.hpp"

#include <set>
#include <stdexcept>

#include "util/json.hpp"

namespace api {
namespace {

// Only lowercase letters, digits and '_' are allowed, so a name can hold no dot, slash or blank.
bool plainName(const std::string& name) {
  if (name.empty()) return false;
  for (const char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

}  // namespace

std::vector<MenuPage> parsePageList(std::string_view json) {
  const util::Json list = util::parseJson(json);
  if (!list.is_object() || !list.contains("sections") || !list["sections"].is_array())
    throw std::runtime_error("page list: no \"sections\" array");
  std::vector<MenuPage> pages;
  // Names are tracked across all sections, so a page listed in two sections is refused too.
  std::set<std::string> seen;
  for (const auto& section : list["sections"]) {
    if (!section.is_object() || !section.contains("items") || !section["items"].is_array())
      throw std::runtime_error("page list: a section without an \"items\" array");
    for (const auto& item : section["items"]) {
      MenuPage page;
      page.page = util::optString(item, "page");
      page.title = util::optString(item, "title");
      page.syslogOnlyBlocked = util::optBool(item, "syslogOnlyBlocked");
      page.sentAsFile = util::optBool(item, "sentAsFile");
      // Each entry is checked before it is kept. The first bad entry throws and no list is
      // returned.
      if (!plainName(page.page)) throw std::runtime_error("page list: \"" + page.page + "\" is not a plain page name");
      if (page.title.empty()) throw std::runtime_error("page list: " + page.page + " has no title");
      if (!seen.insert(page.page).second) throw std::runtime_error("page list: " + page.page + " is listed twice");
      pages.push_back(std::move(page));
    }
  }
  return pages;
}

const std::vector<MenuPage>& menuPages() {
  // A function-local static is built on the first call only. If the parse throws, the exception
  // reaches the caller and the next call tries again.
  static const std::vector<MenuPage> pages = parsePageList(pageListJson());
  return pages;
}

}  // namespace api
