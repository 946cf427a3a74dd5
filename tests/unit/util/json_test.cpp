/*
 * Checks the JSON helpers: typed key readers with defaults, lenient object parsing, parse errors
 * that hide their input, dumping that never throws and keeps insertion order, and a streaming
 * writer that must match the tree dump byte for byte. It also pins the signed 64-bit integer limit
 * and the 512-level nesting limit.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "util/json.hpp"

using namespace util;

TEST(Json, OptionalAndRequiredKeysFollowTheReadingRules) {
  const Json body = Json::parse(R"({"name":"sw1","port":"22","count":3,"flag":true})");
  EXPECT_EQ(optString(body, "name"), "sw1");
  EXPECT_EQ(optInt(body, "port", 22), 22);      // a string is not an integer: default
  EXPECT_EQ(optInt(body, "count", 0), 3);
  // A number is not read as a boolean, so the default comes back.
  EXPECT_EQ(optBool(body, "count", false), false);
  // requireString throws only for a missing key; a key holding another kind gives an empty string.
  EXPECT_EQ(requireString(body, "count"), "");  // present, other kind: default
  try {
    requireString(body, "missing");
    FAIL();
  } catch (const std::invalid_argument& e) {
    // The message names the missing key, so a caller can report which one was absent.
    EXPECT_STREQ(e.what(), "key not found: missing");
  }
}

TEST(Json, BodiesThatAreNotObjectsReadAsEmpty) {
  // Malformed text and valid JSON that is not an object both give an empty object, never an
  // exception.
  EXPECT_TRUE(parseObjectOrEmpty("not json").empty());
  EXPECT_TRUE(parseObjectOrEmpty("[1,2]").empty());
  EXPECT_EQ(parseObjectOrEmpty(R"({"a":1})").size(), 1u);
}

TEST(Json, ParseErrorsNeverQuoteTheTextTheyStoppedAt) {
  EXPECT_EQ(parseJson(R"({"a":[1]})")["a"][0], 1);
  // Cut off inside a password, or a bare word where a value belongs.
  for (const char* body : {R"({"username":"admin","password":"Hunter2-secret)",
                           R"({"username":"admin","password":Hunter2-secret})"}) {
    try {
      parseJson(body);
      ADD_FAILURE() << "parsed: " << body;
    } catch (const std::invalid_argument& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find("parse error"), std::string::npos) << message;
      // The password fragment must not appear in the message, so logging the error cannot leak the
      // body it came from.
      EXPECT_EQ(message.find("Hunter2"), std::string::npos) << message;
    }
  }
}

TEST(Json, DumpNeverFailsAndKeepsKeyOrder) {
  Json doc = Json::object();
  doc["success"] = true;
  // A lone 0xff byte is not valid UTF-8, yet dumpJson must still produce text.
  doc["error"] = std::string("bad \xff byte");
  doc["a"] = 1;
  const std::string text = dumpJson(doc);
  // Offset 1 is just after the opening brace, which proves the first inserted key is written first
  // rather than sorted.
  EXPECT_EQ(text.find("\"success\""), 1u);
  EXPECT_LT(text.find("\"error\""), text.find("\"a\""));
  // Non-finite floats come back as strings because JSON has no literal for them, while finite
  // values stay numbers.
  EXPECT_EQ(jsonFloat(NAN), "nan");
  EXPECT_EQ(jsonFloat(-INFINITY), "-inf");
  EXPECT_EQ(jsonFloat(1.5), 1.5);
}

#include "util/json_writer.hpp"

// The writer must give byte for byte what dumpJson gives for the same tree, whatever the text.
TEST(JsonTextWriter, WritesWhatTheTreeDumpWouldForEveryKindOfText) {
  // The texts cover empty text, escapes, control bytes, DEL, valid multi-byte UTF-8 and broken
  // UTF-8, and each one is also used as a key.
  const std::vector<std::string> texts = {
      "",          "plain ascii 0-9", "quote \" and backslash \\", "tab\tline\ncr\r", std::string("nul\0x", 5),
      "\x01\x1f",  "del \x7f",        "utf-8 \xc3\xa9 \xe2\x9c\x93", "broken \xc3 utf-8 \xff", "/slash"};
  JsonTextWriter writer;
  Json tree = Json::object();
  writer.beginObject().key("rows").beginArray();
  tree["rows"] = Json::array();
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // Each row goes through the writer and is built as a tree in the same order, so the two
    // outputs can be compared whole.
    writer.beginObject().field("id", static_cast<std::int64_t>(i)).field(texts[i], texts[i]).field("on", i % 2 == 0);
    writer.key("nested").beginArray().endArray().key("empty").beginObject().endObject().endObject();
    Json row = Json::object();
    row["id"] = i;
    row[texts[i]] = texts[i];
    row["on"] = i % 2 == 0;
    row["nested"] = Json::array();
    row["empty"] = Json::object();
    tree["rows"].push_back(std::move(row));
  }
  writer.endArray().field("count", static_cast<std::int64_t>(-3)).endObject();
  tree["count"] = -3;
  EXPECT_EQ(writer.text(), dumpJson(tree));
  // Equality alone would pass if both sides were wrong in the same way, so the writer's text must
  // also be valid JSON.
  EXPECT_TRUE(Json::accept(writer.text()));
}

TEST(Json, IntegersBeyondTheSigned64BitRangeCountAsAnotherKind) {
  const Json body = Json::parse(R"({"max":9223372036854775807,"over":9223372036854775808,"top":18446744073709551615,"neg":-1})");
  EXPECT_EQ(optInt(body, "max", 7), INT64_MAX);
  // 2^63 does not fit a signed 64-bit integer, so it counts as another kind and the default 7
  // comes back.
  EXPECT_EQ(optInt(body, "over", 7), 7);  // never wrapped to a negative number
  EXPECT_EQ(requireInt(body, "top", 22), 22);
  EXPECT_EQ(optInt(body, "neg", 7), -1);
}

TEST(Json, TextsNestedDeeperThan512LevelsAreRefused) {
  const auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  EXPECT_TRUE(parseJson(nested(512)).is_array());
  EXPECT_THROW(parseJson(nested(513)), std::invalid_argument);
  // 100000 levels is far past the limit, and parseObjectOrEmpty turns the refusal into an empty
  // object.
  EXPECT_TRUE(parseObjectOrEmpty("{\"a\":" + nested(100000) + "}").empty());
  // Brackets inside texts are not nesting.
  const std::string text = "{\"a\":\"" + std::string(2000, '[') + "\\\"[\"}";
  // 2000 brackets plus an escaped quote and one more bracket give 2002 characters, and none of
  // them count toward depth.
  EXPECT_EQ(parseJson(text)["a"].get<std::string>().size(), 2002u);
}
