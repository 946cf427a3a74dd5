// The pages, style sheets, scripts and images of the static folder beside the program.
// Files are read at every request, so a changed page is served without a restart. A page in
// the frame form (api/page_frame.hpp) is wrapped in static/page_frame.html as it is sent; the
// pages of the menu and their guards come from the one page list (api/page_list.hpp).
#include <httplib.h>

#include "api/page_frame.hpp"
#include "api/page_list.hpp"
#include "api/routes.hpp"
#include "api/static_files.hpp"
#include "util/console.hpp"
#include "util/file_io.hpp"

namespace fs = std::filesystem;

namespace api {
namespace {
using util::consoleLine;

const std::string kHtmlUtf8 = "text/html;charset=utf-8";
const char* const kFrameFile = "page_frame.html";

// The document sent for an HTML file: a framed page wrapped in the frame, any other file
// as it stands.
std::string htmlDocument(const fs::path& path) {
  std::string text = util::readFileOrThrow(path);
  if (!isFramedPage(text)) return text;
  return framePage(text, util::readFileOrThrow(staticFolder() / kFrameFile));
}

// Sends an HTML file; a page whose frame cannot be built is a 500 with the fault on the
// console (a page file's mistake, not the visitor's).
void sendHtml(Answer& res, const fs::path& path, const std::string& contentType) {
  std::string document;
  try {
    document = htmlDocument(path);
  } catch (const std::exception& e) {
    consoleLine("Error serving HTML: " + path.filename().string() + ": " + e.what());
    res.send(500, "Internal server error", kHtmlUtf8);
    return;
  }
  res.send(200, std::move(document), contentType);
}

// A fixed route for one file of the static folder; `missingText` is the 404 body.
Handler fileRoute(const std::string& file, const std::string& contentType, const std::string& missingText,
                  int missingStatus = 404) {
  return [=](const Request&, Answer& res) {
    const fs::path path = staticFolder() / file;
    if (!isRegularFile(path)) {
      res.send(missingStatus, missingText, kHtmlUtf8);
      return;
    }
    if (file.ends_with(".html")) {
      sendHtml(res, path, contentType);
      return;
    }
    res.send(200, util::readFileOrThrow(path), contentType);
  };
}

// A route whose file the static-file sender delivers (ETag, 304).
// A page or script not installed is answered like the pattern routes answer a missing
// file (404 with their text, the path on the console only): as a failed route it was a
// 502 whose body showed the server's absolute path.
Handler senderRoute(const std::string& file) {
  return [=](const Request& req, Answer& res) {
    const fs::path path = staticFolder() / file;
    if (!isRegularFile(path)) {
      const char* kind = file.ends_with(".html") ? "HTML" : file.ends_with(".css") ? "CSS" : "JS";
      consoleLine(std::string(kind) + " file not found: " + path.string());
      res.send(404, std::string(kind) + " file not found", kHtmlUtf8);
      return;
    }
    if (file.ends_with(".html") && isFramedPage(util::readFileOrThrow(path))) {
      // The document changes with the page and with the frame: its tag is both files' tags.
      const std::string etag = etagFor(path) + etagFor(staticFolder() / kFrameFile);
      if (req.header("If-None-Match") == etag) {
        res.send(304, "", mimeTypeFor(path));
        res.setHeader("ETag", etag);
        return;
      }
      sendHtml(res, path, mimeTypeFor(path));
      if (res.status == 200) res.setHeader("ETag", etag);
      return;
    }
    res.sendFile(path.string());
  };
}

void root(const Request& req, Answer& res) {
  if (!req.session().success) {
    consoleLine("[ROUTE /] No valid session, redirecting to login");
    res.redirect("/login");
    return;
  }
  consoleLine("[ROUTE /] Valid session, redirecting to app shell");
  res.redirect("/app_shell.html");
}

void dashboardScript(const Request&, Answer& res) {
  const fs::path path = staticFolder() / "dashboard.js";
  consoleLine("[DEBUG] Serving dashboard.js from: " + path.string());
  const bool exists = isRegularFile(path);
  consoleLine(std::string("[DEBUG] File exists: ") + (exists ? "true" : "false"));
  if (!exists) {
    consoleLine("[ERROR] dashboard.js not found at: " + path.string());
    res.send(404, "", kHtmlUtf8);
    return;
  }
  consoleLine("[DEBUG] Sending dashboard.js...");
  res.send(200, util::readFileOrThrow(path), "application/javascript");
}

struct PatternKind {
  const char* type;  // empty: by the name's ending
  const char* notFoundLine;
  const char* errorLine;
  const char* notFoundBody;
  bool html;
};

Handler patternRoute(PatternKind kind) {
  return [kind](const Request& req, Answer& res) {
    const std::string name = req.captures.empty() ? std::string() : req.captures[0];
    if (kind.html) {
      if (!req.session().success) {
        res.redirect("/login");
        return;
      }
      static const char* const kPassed[] = {"login.html", "menu_debug.html", "app_shell.html",
                                            "dashboard.html", "syslog.html", "syslog_dashboard.html"};
      for (const char* passed : kPassed) {
        if (name == passed) {
          res.pass();
          return;
        }
      }
    }
    try {
      // A name that would leave the static folder is answered like a missing file.
      auto path = resolveUnder(staticFolder(), name);
      if (!path || !isRegularFile(*path)) {
        consoleLine(std::string(kind.notFoundLine) + (path ? path->string() : (staticFolder() / name).string()));
        res.send(404, kind.notFoundBody, kHtmlUtf8);
        return;
      }
      const std::string type = *kind.type ? kind.type : mimeTypeFor(name);
      if (kind.html) res.send(200, htmlDocument(*path), type);
      else res.send(200, util::readFileOrThrow(*path), type);
    } catch (const std::exception& e) {
      consoleLine(std::string(kind.errorLine) + e.what());
      res.send(500, "Internal server error", kHtmlUtf8);
    }
  };
}
}  // namespace

void registerPageRoutes(RouteTable& t) {
  t.add("GET", "/", Guard::Open, root);
  t.add("GET", "/login", Guard::Open, fileRoute("login.html", kHtmlUtf8, "Login page not found"));
  t.add("GET", "/menu_debug.html", Guard::Open, fileRoute("menu_debug.html", "text/html", "Debug page not found"));

  t.add("GET", "/app_shell.html", Guard::Page, fileRoute("app_shell.html", "text/html", "App shell not found"));
  // The shell draws its menu from the same list the routes below are made from.
  t.add("GET", "/pages.json", Guard::Open, [](const Request&, Answer& res) {
    res.send(200, std::string(pageListJson()), "application/json");
  });
  RouteOptions toLoginHtml;
  toLoginHtml.loginTarget = "/login.html";
  for (const MenuPage& page : menuPages()) {
    const std::string file = page.page + ".html";
    const Guard guard = page.syslogOnlyBlocked ? Guard::PageSyslogOnly : Guard::Page;
    if (page.sentAsFile) t.add("GET", "/" + file, guard, senderRoute(file), toLoginHtml);
    else t.add("GET", "/" + file, guard, fileRoute(file, "text/html", page.title + " page not found"));
  }

  static const char* const kCss[] = {
      "style.css", "login.css", "dashboard.css", "syslog_dashboard.css", "syslog_analysis.css",
      "security_dashboard.css", "reports.css", "restore_insights.css", "configuration_changes.css",
      "configuration_timeline.css", "security_events.css", "failed_logins.css", "backup_history.css",
      "backup_compliance.css", "network_devices.css", "system_settings.css", "device_groups.css",
      "backup_profiles.css", "simple_menu.css"};
  for (const char* css : kCss) t.add("GET", std::string("/") + css, Guard::Open, fileRoute(css, "text/css", ""));

  static const char* const kAppJs[] = {"app.js", "login.js", "syslog_dashboard.js", "syslog_analysis.js",
                                       "security_dashboard.js", "system_settings.js", "user_management.js"};
  for (const char* js : kAppJs)
    t.add("GET", std::string("/") + js, Guard::Open, fileRoute(js, "application/javascript", ""));
  t.add("GET", "/dashboard.js", Guard::Open, dashboardScript);
  for (const char* js : {"spa_navigation.js", "session_manager.js"})
    t.add("GET", std::string("/") + js, Guard::Open, fileRoute(js, "application/javascript", "Not found"));

  static const char* const kTextJs[] = {
      "reports.js", "restore_insights.js", "configuration_changes.js", "configuration_timeline.js",
      "security_events.js", "failed_logins.js", "backup_history.js", "backup_compliance.js",
      "network_devices.js", "device_groups.js", "backup_profiles.js", "email_settings.js",
      "common_menu.js", "simple_menu.js"};
  for (const char* js : kTextJs) t.add("GET", std::string("/") + js, Guard::Open, fileRoute(js, "text/javascript", ""));

  // A missing icon is not worth a 404 in every browser's console.
  for (const char* icon : {"/favicon.ico", "/favicon.svg"})
    t.add("GET", icon, Guard::Open, fileRoute("favicon.svg", "image/svg+xml", "", 200));

  t.add("GET", "/backup_operations.css", Guard::Open, senderRoute("backup_operations.css"));
  t.add("GET", "/backup_operations.js", Guard::Open, senderRoute("backup_operations.js"));
  t.add("GET", "/batch_processing.css", Guard::Open, senderRoute("batch_processing.css"));
  t.add("GET", "/batch_processing.js", Guard::Open, senderRoute("batch_processing.js"));
}

void registerPagePatternRoutes(RouteTable& t) {
  t.addRegex("GET", R"(^/(.+\.css)$)", Guard::Open,
             patternRoute({"text/css", "CSS file not found: ", "Error serving CSS: ", "CSS file not found", false}));
  t.addRegex("GET", R"(^/(.+\.js)$)", Guard::Open,
             patternRoute({"application/javascript", "JS file not found: ", "Error serving JS: ", "JS file not found", false}));
  t.addRegex("GET", R"(^/(images/.+\.(svg|png|jpg|jpeg|gif|ico))$)", Guard::Open,
             patternRoute({"", "Image file not found: ", "Error serving image: ", "Image file not found", false}));
  t.addRegex("GET", R"(^/(.+\.html)$)", Guard::Open,
             patternRoute({"text/html", "HTML file not found: ", "Error serving HTML: ", "HTML file not found", true}));
}

}  // namespace api
