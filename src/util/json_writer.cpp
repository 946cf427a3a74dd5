/*
 * Implements JsonTextWriter by appending to one string. Every value, including a key's name and an
 * opening bracket, first passes through beforeValue. That method writes the separating comma based
 * on the innermost level's empty flag, except directly after a key. open pushes a level and close
 * pops it. Strings of plain ASCII are copied in as they stand, and all others go through dumpJson
 * so the escaping matches the tree form.
 */
#include "util/json_writer.hpp"

#include "util/json.hpp"

namespace util {
namespace {

// Printable ASCII other than the two characters JSON escapes: written as it stands. Anything
// else goes through the library's own escaping so the two forms can never differ.
bool plainAscii(std::string_view text) {
  for (const unsigned char c : text) {
    if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') return false;
  }
  return true;
}

}  // namespace

void JsonTextWriter::beforeValue() {
  // The value right after a key takes no comma: the key's own name already wrote any comma needed.
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  // At the top level there is no open level, so values written there are not separated.
  if (!empty_.empty()) {
    if (!empty_.back()) out_ += ',';
    empty_.back() = false;
  }
}

void JsonTextWriter::open(char bracket) {
  beforeValue();
  out_ += bracket;
  empty_.push_back(true);
}

void JsonTextWriter::close(char bracket) {
  out_ += bracket;
  // The pop is guarded, so an unmatched end writes its bracket without touching an empty stack.
  if (!empty_.empty()) empty_.pop_back();
}

JsonTextWriter& JsonTextWriter::beginObject() {
  open('{');
  return *this;
}
JsonTextWriter& JsonTextWriter::endObject() {
  close('}');
  return *this;
}
JsonTextWriter& JsonTextWriter::beginArray() {
  open('[');
  return *this;
}
JsonTextWriter& JsonTextWriter::endArray() {
  close(']');
  return *this;
}

JsonTextWriter& JsonTextWriter::key(std::string_view name) {
  // The name goes through value, so it gets the same comma and escaping as a string value.
  value(name);
  out_ += ':';
  afterKey_ = true;
  return *this;
}

JsonTextWriter& JsonTextWriter::value(std::string_view text) {
  beforeValue();
  if (plainAscii(text)) {
    out_ += '"';
    out_ += text;
    out_ += '"';
  } else {
    // Builds a one-string tree so that quoting, escapes and replaced UTF-8 match dumpJson exactly.
    out_ += dumpJson(Json(std::string(text)));
  }
  return *this;
}

JsonTextWriter& JsonTextWriter::value(std::int64_t number) {
  beforeValue();
  // Integers have a single decimal form, so this matches dumpJson's digits.
  out_ += std::to_string(number);
  return *this;
}

JsonTextWriter& JsonTextWriter::value(bool flag) {
  beforeValue();
  out_ += flag ? "true" : "false";
  return *this;
}

}  // namespace util
