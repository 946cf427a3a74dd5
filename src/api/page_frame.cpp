/*
 * Turns a page file in the frame form into one HTML document by filling the {{name}} slots of a
 * frame text. framePage checks the page with isFramedPage, reads the start tag with
 * readAttributes, checks the styles and scripts lists with fileNames, and cuts the subtitle and
 * actions elements out of the content with cutElement. It then scans the frame once. Every fault
 * is a std::runtime_error whose message starts with "page frame: ", thrown through fault.
 */
#include "api/page_frame.hpp"

#include <map>
#include <stdexcept>
#include <vector>

namespace api {
namespace {

// Has no '>' so that attributes can follow the name; the character right after it must be a blank
// or '>'.
constexpr std::string_view kOpen = "<page-frame";
// framePage looks for the last occurrence of this, so the text after it becomes the "after" slot.
constexpr std::string_view kClose = "</page-frame>";

[[noreturn]] void fault(const std::string& what) { throw std::runtime_error("page frame: " + what); }

// Text that is all blanks gives an empty view, so isFramedPage answers false for it.
std::string_view trimLeft(std::string_view text) {
  const auto at = text.find_first_not_of(" \t\r\n");
  return at == std::string_view::npos ? std::string_view() : text.substr(at);
}

// The attributes of a start tag (`name="value"` pairs) up to its '>'; `end` is set past it.
std::map<std::string, std::string> readAttributes(std::string_view text, std::size_t from, std::size_t& end) {
  std::map<std::string, std::string> attributes;
  std::size_t i = from;
  // One attribute per pass. No blank is needed between attributes, so `a="1"b="2"` reads as two.
  for (;;) {
    while (i < text.size() && std::string_view(" \t\r\n").find(text[i]) != std::string_view::npos) ++i;
    if (i >= text.size()) fault("the <page-frame> tag is not closed");
    if (text[i] == '>') {
      end = i + 1;
      return attributes;
    }
    const std::size_t nameStart = i;
    while (i < text.size() && text[i] != '=' && text[i] != '>' &&
           std::string_view(" \t\r\n").find(text[i]) == std::string_view::npos)
      ++i;
    const std::string name(text.substr(nameStart, i - nameStart));
    // Only the `name="value"` form is accepted. A bare name or an unquoted value is a fault.
    if (i >= text.size() || text[i] != '=' || i + 1 >= text.size() || text[i + 1] != '"')
      fault("attribute " + name + " needs a quoted value");
    const std::size_t valueStart = i + 2;
    // The value ends at the next double quote, so a value cannot hold one.
    const std::size_t valueEnd = text.find('"', valueStart);
    if (valueEnd == std::string_view::npos) fault("attribute " + name + " is not closed");
    // A repeated name keeps its last value.
    attributes[name] = std::string(text.substr(valueStart, valueEnd - valueStart));
    i = valueEnd + 1;
  }
}

// Splits a blank-separated list into names, e.g. "data_table.js device_groups.js" gives two. An
// empty or all-blank list gives none.
std::vector<std::string> fileNames(const std::string& list) {
  std::vector<std::string> names;
  std::size_t i = 0;
  while (i < list.size()) {
    const std::size_t start = list.find_first_not_of(" \t\r\n", i);
    if (start == std::string::npos) break;
    std::size_t stop = list.find_first_of(" \t\r\n", start);
    if (stop == std::string::npos) stop = list.size();
    std::string name = list.substr(start, stop - start);
    // name is never empty here, so front() is safe. A leading '/' or any "..", even inside a name
    // such as "a..b", is refused, as is any character other than letters, digits, '_', '-', '.'
    // and '/'.
    bool plain = name.front() != '/' && name.find("..") == std::string::npos;
    for (const char c : name)
      plain = plain && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '_' || c == '-' || c == '.' || c == '/');
    if (!plain) fault("\"" + name + "\" is not a plain file name of the static folder");
    names.push_back(std::move(name));
    i = stop;
  }
  return names;
}

// Cuts <tag ...>inner</tag> out of `content`; returns the attributes text and the inner
// markup, or nothing when the page has no such element.
bool cutElement(std::string& content, std::string_view tag, std::string& attributes, std::string& inner) {
  const std::string open = "<" + std::string(tag);
  const std::string close = "</" + std::string(tag) + ">";
  const auto start = content.find(open);
  if (start == std::string::npos) return false;
  const auto tagEnd = content.find('>', start);
  // The closing tag is searched from the element's start, and it must come after the start tag's
  // '>'.
  const auto closeAt = content.find(close, start);
  if (tagEnd == std::string::npos || closeAt == std::string::npos || closeAt < tagEnd)
    fault("<" + std::string(tag) + "> is not closed");
  // The text keeps its leading blank: `<page-subtitle id="s">` gives ` id="s"`, which framePage
  // appends straight after its own class attribute.
  attributes = content.substr(start + open.size(), tagEnd - start - open.size());
  inner = content.substr(tagEnd + 1, closeAt - tagEnd - 1);
  // Removes the whole element, tags included, and leaves the content around it in place.
  content.erase(start, closeAt + close.size() - start);
  return true;
}

std::string trimTrailingSpace(std::string text) {
  while (!text.empty() && std::string_view(" \t\r\n").find(text.back()) != std::string_view::npos) text.pop_back();
  return text;
}

}  // namespace

// "<page-frames ..." is not the frame form, because the character after "<page-frame" must be a
// blank or '>'.
bool isFramedPage(std::string_view pageText) {
  const std::string_view text = trimLeft(pageText);
  return text.starts_with(kOpen) && text.size() > kOpen.size() &&
         std::string_view(" \t\r\n>").find(text[kOpen.size()]) != std::string_view::npos;
}

std::string framePage(std::string_view pageText, std::string_view frameText) {
  if (!isFramedPage(pageText)) fault("the page does not start with <page-frame>");
  const std::string_view text = trimLeft(pageText);
  std::size_t tagEnd = 0;
  // The attributes are read from just past "<page-frame", and tagEnd ends up just past the start
  // tag's '>'.
  auto attributes = readAttributes(text, kOpen.size(), tagEnd);
  // The last closing tag ends the page block, so the text between the two tags is the content and
  // the rest is the "after" slot.
  const auto closeAt = text.rfind(kClose);
  if (closeAt == std::string_view::npos || closeAt < tagEnd) fault("</page-frame> is missing");

  std::map<std::string, std::string> slots;
  // operator[] inserts an empty title when it is missing, and the check below then refuses it. The
  // check for unknown names runs before styles and scripts are looked up, so only the page's own
  // attributes are checked.
  slots["title"] = attributes["title"];
  if (slots["title"].empty()) fault("the page has no title");
  for (const auto& [name, value] : attributes)
    if (name != "title" && name != "styles" && name != "scripts") fault("unknown attribute " + name);
  // styles="device_groups.css" gives `  <link rel="stylesheet" href="/device_groups.css">` and a
  // newline. With no styles the slot is never created and expands to nothing.
  for (const auto& css : fileNames(attributes["styles"]))
    slots["styles"] += "  <link rel=\"stylesheet\" href=\"/" + css + "\">\n";
  for (const auto& js : fileNames(attributes["scripts"])) slots["scripts"] += "  <script src=\"/" + js + "\"></script>\n";

  std::string content(text.substr(tagEnd, closeAt - tagEnd));
  std::string subtitleAttributes, subtitle, ignored, actions;
  // The subtitle and actions slots exist only when the page holds those elements.
  if (cutElement(content, "page-subtitle", subtitleAttributes, subtitle))
    slots["subtitle"] = "<div class=\"subtitle\"" + subtitleAttributes + ">" + subtitle + "</div>";
  if (cutElement(content, "page-actions", ignored, actions))
    slots["actions"] = "<div class=\"actions\">" + trimTrailingSpace(actions) + "\n      </div>";
  // The content is what is left after both elements are cut out, with trailing blanks removed.
  slots["content"] = trimTrailingSpace(content);
  slots["after"] = trimTrailingSpace(std::string(text.substr(closeAt + kClose.size())));

  // One pass over the frame, so that markup taken from the page is never read as a slot.
  std::string out;
  std::size_t i = 0;
  std::map<std::string, bool> used;
  while (i < frameText.size()) {
    const auto open = frameText.find("{{", i);
    if (open == std::string_view::npos) {
      out.append(frameText.substr(i));
      break;
    }
    const auto close = frameText.find("}}", open);
    if (close == std::string_view::npos) fault("an unclosed slot in the frame");
    out.append(frameText.substr(i, open - i));
    // The name is taken exactly as written between the braces, so "{{ title }}" is an unknown
    // slot.
    const std::string name(frameText.substr(open + 2, close - open - 2));
    const auto slot = slots.find(name);
    // These four may be missing from slots and then expand to nothing. Any other unfilled name is
    // a fault.
    if (slot == slots.end() && name != "subtitle" && name != "actions" && name != "styles" && name != "scripts")
      fault("the frame has an unknown slot {{" + name + "}}");
    if (slot != slots.end()) out += slot->second;
    // Records which slots the frame holds, whether or not they were filled.
    used[name] = true;
    i = close + 2;
  }
  // The frame must hold these three. It must hold {{scripts}} even for a page that lists no
  // scripts.
  for (const char* needed : {"title", "content", "scripts"})
    if (!used[needed]) fault(std::string("the frame has no {{") + needed + "}} slot");
  return out;
}

}  // namespace api
