// A JSON document written as text in one pass, for large listings where building a tree first
// costs more than the query behind it. The text is the same as dumpJson gives for the same
// tree (compact, strings escaped alike, invalid UTF-8 replaced), so a route can switch to it
// without a client seeing a difference.
//
// Keys and values are written in the order they are given; the caller keeps the document
// well-formed (a key before each value inside an object). Not thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace util {

class JsonTextWriter {
 public:
  JsonTextWriter& beginObject();
  JsonTextWriter& endObject();
  JsonTextWriter& beginArray();
  JsonTextWriter& endArray();
  JsonTextWriter& key(std::string_view name);
  JsonTextWriter& value(std::string_view text);
  JsonTextWriter& value(const std::string& text) { return value(std::string_view(text)); }
  JsonTextWriter& value(const char* text) { return value(std::string_view(text)); }
  JsonTextWriter& value(std::int64_t number);
  JsonTextWriter& value(int number) { return value(static_cast<std::int64_t>(number)); }
  JsonTextWriter& value(bool flag);

  template <typename T>
  JsonTextWriter& field(std::string_view name, const T& v) {
    key(name);
    return value(v);
  }

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void beforeValue();
  void open(char bracket);
  void close(char bracket);

  std::string out_;
  std::vector<bool> empty_;  // per open level: nothing written in it yet
  bool afterKey_ = false;
};

}  // namespace util
