// The dashboard's pages as the shell's menu lists them. static/pages.json is the one list:
// the build embeds it here, the server registers a page route for each entry and serves
// the same text as /pages.json, from which the shell draws its menu.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace api {

struct MenuPage {
  std::string page;   // file name without ".html"
  std::string title;  // menu entry and page title
  bool syslogOnlyBlocked = false;  // refused while syslog-only mode is on
  bool sentAsFile = false;         // served by the file sender (ETag; signs out to /login.html)
};

// The text of static/pages.json as it was when the program was built.
std::string_view pageListJson();

// The entries of every section, in menu order. Throws std::runtime_error naming the fault
// when the list is malformed (a missing field, a name that is not a plain file name, a page
// listed twice).
std::vector<MenuPage> parsePageList(std::string_view json);

// parsePageList(pageListJson()), read once.
const std::vector<MenuPage>& menuPages();

}  // namespace api
