#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>

#include "api/page_frame.hpp"
#include "api/page_list.hpp"
#include "util/file_io.hpp"

namespace fs = std::filesystem;
using namespace api;

namespace {

fs::path staticSource() {
  const char* source = std::getenv("VELMORA_SOURCE_DIR");
  return fs::path(source ? source : ".") / "static";
}

std::string frame() { return util::readFileOrThrow(staticSource() / "page_frame.html"); }

}  // namespace

TEST(PageFrame, WrapsAPageInTheSharedFrame) {
  const std::string page =
      "<page-frame title=\"Groups &amp; Things\" styles=\"groups.css syslog_views.css\" scripts=\"lib/chart.umd.js groups.js\">\n"
      "  <page-subtitle id=\"subtitle\">What the page is for.</page-subtitle>\n"
      "  <page-actions>\n    <button id=\"refresh\">Refresh</button>\n  </page-actions>\n"
      "  <div id=\"body-part\"></div>\n"
      "</page-frame>\n"
      "<dialog id=\"d\"></dialog>\n";
  ASSERT_TRUE(isFramedPage(page));
  const std::string doc = framePage(page, frame());

  // Every part in its place, in document order.
  const char* const parts[] = {
      "<!doctype html>",
      "<title>Groups &amp; Things · Velmora</title>",
      "<link rel=\"stylesheet\" href=\"/style.css\">",
      "<link rel=\"stylesheet\" href=\"/groups.css\">",
      "<link rel=\"stylesheet\" href=\"/syslog_views.css\">",
      "</head>",
      "<div class=\"page\">",
      "<div class=\"page-header\">",
      "<h1>Groups &amp; Things</h1>",
      "<div class=\"subtitle\" id=\"subtitle\">What the page is for.</div>",
      "<div class=\"actions\">",
      "<button id=\"refresh\">Refresh</button>",
      "<div id=\"body-part\"></div>",
      "<dialog id=\"d\"></dialog>",
      "<script src=\"/api.js\"></script>",
      "<script src=\"/dom.js\"></script>",
      "<script src=\"/widgets.js\"></script>",
      "<script src=\"/lib/chart.umd.js\"></script>",
      "<script src=\"/groups.js\"></script>",
      "</html>",
  };
  std::size_t at = 0;
  for (const char* part : parts) {
    const auto found = doc.find(part, at);
    ASSERT_NE(found, std::string::npos) << part << "\n" << doc;
    at = found + 1;
  }
  // The dialog sits outside the page block: after the block's closing tag.
  const auto dialog = doc.find("<dialog");
  EXPECT_NE(doc.rfind("  </div>\n", dialog), std::string::npos);
  EXPECT_EQ(doc.find("page-frame"), std::string::npos);
  EXPECT_EQ(doc.find("page-actions"), std::string::npos);
  EXPECT_EQ(doc.find("{{"), std::string::npos);
}

TEST(PageFrame, ActionsAndSubtitleAreOptional) {
  const std::string doc = framePage("<page-frame title=\"Plain\">\n<p>x</p>\n</page-frame>\n", frame());
  EXPECT_NE(doc.find("<h1>Plain</h1>"), std::string::npos);
  EXPECT_EQ(doc.find("class=\"actions\""), std::string::npos);
  EXPECT_EQ(doc.find("class=\"subtitle\""), std::string::npos);
  EXPECT_NE(doc.find("<p>x</p>"), std::string::npos);
}

TEST(PageFrame, RecognisesOnlyTheFrameForm) {
  EXPECT_TRUE(isFramedPage("\n  <page-frame title=\"A\">"));
  EXPECT_FALSE(isFramedPage("<!doctype html>\n<html>"));
  EXPECT_FALSE(isFramedPage("<page-frames title=\"A\">"));
  EXPECT_FALSE(isFramedPage(""));
}

TEST(PageFrame, RefusesMalformedPages) {
  const char* const pages[] = {
      "<page-frame title=\"A\">no end",
      "<page-frame styles=\"a.css\"></page-frame>",
      "<page-frame title=\"A\" titel=\"B\"></page-frame>",
      "<page-frame title=\"A\" scripts=\"../secret.js\"></page-frame>",
      "<page-frame title=\"A\" scripts=\"/abs.js\"></page-frame>",
      "<page-frame title=\"A\" styles=\"a.css\\\" onload=x\"></page-frame>",
      "<page-frame title=A></page-frame>",
      "<page-frame title=\"A\"><page-actions><button></page-frame>",
      "<page-frame title=\"A\"",
  };
  for (const char* page : pages) EXPECT_THROW(framePage(page, frame()), std::runtime_error) << page;
  EXPECT_THROW(framePage("<page-frame title=\"A\"></page-frame>", "<title>{{title}}</title>{{scripts}}"),
               std::runtime_error);  // a frame without a content slot
  EXPECT_THROW(framePage("<page-frame title=\"A\"></page-frame>", "{{title}}{{content}}{{scripts}}{{nope}}"),
               std::runtime_error);
}

// Each page of the static folder in the frame form builds, with one title and one header.
TEST(PageFrame, EveryFramedPageBuilds) {
  int framed = 0;
  for (const auto& entry : fs::directory_iterator(staticSource())) {
    if (entry.path().extension() != ".html") continue;
    const std::string text = util::readFileOrThrow(entry.path());
    if (!isFramedPage(text)) continue;
    ++framed;
    std::string doc;
    ASSERT_NO_THROW(doc = framePage(text, frame())) << entry.path();
    const std::regex h1("<h1>");
    EXPECT_EQ(std::distance(std::sregex_iterator(doc.begin(), doc.end(), h1), std::sregex_iterator()), 1)
        << entry.path();
  }
  EXPECT_GE(framed, 20);
}

TEST(PageList, BuiltInListIsTheStaticFile) {
  EXPECT_EQ(std::string(pageListJson()), util::readFileOrThrow(staticSource() / "pages.json"));
  const auto& pages = menuPages();
  ASSERT_FALSE(pages.empty());
  std::set<std::string> blocked;
  for (const auto& page : pages)
    if (page.syslogOnlyBlocked) blocked.insert(page.page);
  EXPECT_TRUE(blocked.contains("dashboard"));
  EXPECT_FALSE(blocked.contains("syslog_dashboard"));  // the page syslog-only mode opens
}

TEST(PageList, RefusesAMalformedList) {
  const char* const lists[] = {
      R"({})",
      R"({"sections": [{"id": "a"}]})",
      R"({"sections": [{"items": [{"page": "a", "title": "A"}, {"page": "a", "title": "B"}]}]})",
      R"({"sections": [{"items": [{"page": "../x", "title": "X"}]}]})",
      R"({"sections": [{"items": [{"page": "x"}]}]})",
      "not json",
  };
  for (const char* list : lists) EXPECT_THROW(parsePageList(list), std::exception) << list;
  const auto one = parsePageList(R"({"sections": [{"items": [{"page": "a_1", "title": "A", "sentAsFile": true}]}]})");
  ASSERT_EQ(one.size(), 1u);
  EXPECT_TRUE(one[0].sentAsFile);
  EXPECT_FALSE(one[0].syslogOnlyBlocked);
}
