// The one markup skeleton of the dashboard's pages. A page file holds only what is its own:
//
//   <page-frame title="Device Groups" styles="device_groups.css" scripts="data_table.js device_groups.js">
//     <page-subtitle>Sort devices into groups…</page-subtitle>
//     <page-actions><button type="button" id="refresh-button">Refresh</button></page-actions>
//     …the page's content…
//   </page-frame>
//   …dialogs (outside the page block)…
//
// and the server wraps it in static/page_frame.html: the document head (title, icon, the
// common style sheet, the page's style sheets), the page block with its header (h1, subtitle,
// actions), and the shared scripts (api.js, dom.js, widgets.js) before the page's own. A file
// not in this form (the sign-in page, the shell) is served as it stands.
#pragma once

#include <string>
#include <string_view>

namespace api {

// Whether the file is in the frame form (its first tag is <page-frame>).
bool isFramedPage(std::string_view pageText);

// The whole document of a framed page. Throws std::runtime_error naming the fault when the
// page is malformed (no closing tag, no title, an unknown attribute, a file name that is not
// a plain relative name) or the frame lacks a slot.
std::string framePage(std::string_view pageText, std::string_view frameText);

}  // namespace api
