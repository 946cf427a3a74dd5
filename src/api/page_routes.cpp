// The pages, style sheets, scripts and images of the static folder beside the program.
// Files are read at every request, so a changed page is served without a restart.
#include <httplib.h>

#include "api/routes.hpp"
#include "api/static_files.hpp"
#include "util/console.hpp"
#include "util/file_io.hpp"

namespace fs = std::filesystem;

namespace api {
namespace {
using util::consoleLine;

const std::string kHtmlUtf8 = "text/html;charset=utf-8";

// A fixed route for one file of the static folder; `missingText` is the 404 body.
Handler fileRoute(const std::string& file, const std::string& contentType, const std::string& missingText,
                  int missingStatus = 404) {
  return [=](const Request&, Answer& res) {
    const fs::path path = staticFolder() / file;
    if (!isRegularFile(path)) {
      res.send(missingStatus, missingText, kHtmlUtf8);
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
  return [=](const Request&, Answer& res) {
    const fs::path path = staticFolder() / file;
    if (!isRegularFile(path)) {
      const char* kind = file.ends_with(".html") ? "HTML" : file.ends_with(".css") ? "CSS" : "JS";
      consoleLine(std::string(kind) + " file not found: " + path.string());
      res.send(404, std::string(kind) + " file not found", kHtmlUtf8);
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
      res.send(200, util::readFileOrThrow(*path), *kind.type ? kind.type : mimeTypeFor(name));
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

  struct Page {
    const char* path;
    Guard guard;
    const char* missing;
  };
  static const Page kPages[] = {
      {"/app_shell.html", Guard::Page, "App shell not found"},
      {"/dashboard.html", Guard::PageSyslogOnly, "Dashboard page not found"},
      {"/syslog.html", Guard::Page, "Syslog Messages page not found"},
      {"/syslog_dashboard.html", Guard::Page, "Syslog Dashboard page not found"},
      {"/syslog_analysis.html", Guard::Page, "Syslog Analysis page not found"},
      {"/security_dashboard.html", Guard::Page, "Security Dashboard page not found"},
      {"/reports.html", Guard::PageSyslogOnly, "Reports page not found"},
      {"/restore_insights.html", Guard::PageSyslogOnly, "Restore Insights page not found"},
      {"/configuration_changes.html", Guard::PageSyslogOnly, "Configuration Changes page not found"},
      {"/configuration_timeline.html", Guard::PageSyslogOnly, "Configuration Timeline page not found"},
      {"/security_events.html", Guard::Page, "Security Events page not found"},
      {"/failed_logins.html", Guard::Page, "Failed Logins page not found"},
      {"/backup_history.html", Guard::PageSyslogOnly, "Backup History page not found"},
      {"/backup_compliance.html", Guard::PageSyslogOnly, "Backup Compliance page not found"},
      {"/network_devices.html", Guard::Page, "Network Devices page not found"},
      {"/device_groups.html", Guard::PageSyslogOnly, "Device Groups page not found"},
      {"/backup_profiles.html", Guard::PageSyslogOnly, "Backup Profiles page not found"},
      {"/email_settings.html", Guard::Page, "Email Settings page not found"},
      {"/system_settings.html", Guard::Page, "System Settings page not found"},
      {"/user_management.html", Guard::Page, "User Management page not found"},
  };
  for (const auto& page : kPages) {
    t.add("GET", page.path, page.guard, fileRoute(std::string(page.path).substr(1), "text/html", page.missing));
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

  RouteOptions toLoginHtml;
  toLoginHtml.loginTarget = "/login.html";
  t.add("GET", "/backup_operations.html", Guard::PageSyslogOnly, senderRoute("backup_operations.html"), toLoginHtml);
  t.add("GET", "/backup_operations.css", Guard::Open, senderRoute("backup_operations.css"));
  t.add("GET", "/backup_operations.js", Guard::Open, senderRoute("backup_operations.js"));
  t.add("GET", "/system_backup.html", Guard::Page, senderRoute("system_backup.html"), toLoginHtml);
  t.add("GET", "/batch_processing.html", Guard::Page, senderRoute("batch_processing.html"), toLoginHtml);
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
