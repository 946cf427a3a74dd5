#include <gtest/gtest.h>

#include <cmath>

#include "util/json.hpp"

using namespace util;

TEST(Json, OptionalAndRequiredKeysFollowTheReadingRules) {
  const Json body = Json::parse(R"({"name":"sw1","port":"22","count":3,"flag":true})");
  EXPECT_EQ(optString(body, "name"), "sw1");
  EXPECT_EQ(optInt(body, "port", 22), 22);      // a string is not an integer: default
  EXPECT_EQ(optInt(body, "count", 0), 3);
  EXPECT_EQ(optBool(body, "count", false), false);
  EXPECT_EQ(requireString(body, "count"), "");  // present, other kind: default
  try {
    requireString(body, "missing");
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "key not found: missing");
  }
}

TEST(Json, BodiesThatAreNotObjectsReadAsEmpty) {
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
      EXPECT_EQ(message.find("Hunter2"), std::string::npos) << message;
    }
  }
}

TEST(Json, DumpNeverFailsAndKeepsKeyOrder) {
  Json doc = Json::object();
  doc["success"] = true;
  doc["error"] = std::string("bad \xff byte");
  doc["a"] = 1;
  const std::string text = dumpJson(doc);
  EXPECT_EQ(text.find("\"success\""), 1u);
  EXPECT_LT(text.find("\"error\""), text.find("\"a\""));
  EXPECT_EQ(jsonFloat(NAN), "nan");
  EXPECT_EQ(jsonFloat(-INFINITY), "-inf");
  EXPECT_EQ(jsonFloat(1.5), 1.5);
}
