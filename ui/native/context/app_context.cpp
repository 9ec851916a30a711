/*
 * Builds the program's fixed context and answers which shell operations and URLs the page may use.
 * `build_app_context` fills the identity, window, icon and asset fields, then passes its
 * capability to `resolve_permissions`, which expands the named permission sets into flat lists.
 * `Permissions::allows` and `allows_url` later search those lists, so a decision depends on the
 * resolved copy and not on the capability itself. Whatever is not listed is refused.
 */
#include "context/app_context.h"

#include <algorithm>
#include <array>
#include <utility>

#include "build_config.h"
#include "common/utf8.h"

namespace qv::ui {
namespace {

constexpr std::string_view kProductName = "Quorvale Launcher";

struct PermissionSet {
  std::string_view name;
  // The array length caps a set at eight operations; `core:default` fills seven, so one slot stays
  // empty.
  std::array<std::string_view, 8> operations;  // unused slots stay empty
};

// Each default set as the shell and its plug-ins publish it: reading windows and views, events,
// dialogs, notifications and the opener. Of the window-changing operations only the shell's
// internal maximize toggle is in them.
constexpr std::array<PermissionSet, 4> kDefaultSets = {{
    {"core:default",
     {"app|version", "app|name", "app|identifier", "window|is_focused", "window|is_maximized",
      "window|title", "window|internal_toggle_maximize"}},
    {"dialog:default", {"dialog|open", "dialog|save", "dialog|message"}},
    {"notification:default",
     {"notification|is_permission_granted", "notification|request_permission",
      "notification|notify"}},
    {"opener:default", {"opener|open_url", "opener|reveal_item_in_dir"}},
}};

constexpr std::array<std::string_view, 4> kOpenerSchemes = {"mailto", "tel", "http", "https"};

template <class List>
bool contains(const List& list, std::string_view item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

// Window and operation must match exactly, including case; there are no wildcards, so "dialog"
// does not match "dialog|open".
bool Permissions::allows(std::string_view window, bool local_origin, std::string_view op) const {
  if (local_only && !local_origin) return false;
  return contains(windows, window) && contains(operations, op);
}

bool Permissions::allows_url(std::string_view url) const {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view scheme = url.substr(0, colon);
  return std::any_of(open_url_schemes.begin(), open_url_schemes.end(),
                     [&](std::string_view s) { return common::equals_ascii_ci(s, scheme); });
}

// Walks the table rather than the capability's list, so a repeated set name adds nothing twice and
// an unknown one grants nothing.
Permissions resolve_permissions(const Capability& capability) {
  Permissions p;
  p.windows = capability.windows;
  p.local_only = capability.local_only;
  for (const auto& set : kDefaultSets) {
    if (!contains(capability.permission_sets, set.name)) continue;
    for (auto op : set.operations) {
      // An empty slot copied here would make `allows` accept an empty operation name.
      if (!op.empty()) p.operations.push_back(op);
    }
    // Without this set the scheme list stays empty and `allows_url` refuses every URL.
    if (set.name == "opener:default")
      p.open_url_schemes.assign(kOpenerSchemes.begin(), kOpenerSchemes.end());
  }
  return p;
}

AppContext build_app_context() {
  AppContext c;
  c.identity = {
      .product_name = kProductName,
      .version = build_config::kAppVersion,
      .identifier = "example.quorvale.launcher",
      .package_name = kProductName,
      .package_description = kProductName,
      .package_authors = "Quorvale",
      .package_key = "qv-launcher",
  };
  c.resources = {
      .company = "quorvale",
      .file_description = kProductName,
      .product_name = kProductName,
      .file_version = build_config::kAppVersion,
      .product_version = build_config::kAppVersion,
      .common_controls_version = "6.0.0.0",
  };
  WindowSettings main;
  main.label = "main";
  main.title = kProductName;
  main.entry_page = "index.html";
  main.width = 820;
  main.height = 720;
  main.min_width = 700;
  main.min_height = 600;
  c.windows.push_back(main);
  c.window_icon = window_icon();
  c.executable_icon_sizes.assign(kExecutableIconSizes.begin(), kExecutableIconSizes.end());
  c.installer_icons.assign(kInstallerIcons.begin(), kInstallerIcons.end());
  c.assets = &embedded_assets();
  c.capability = {
      .identifier = "default",
      .windows = {"main"},
      .local_only = true,
      .permission_sets = {"core:default", "dialog:default", "notification:default",
                          "opener:default"},
  };
  // Must follow the capability's assignment, since the permissions are computed from it once and
  // do not track later changes.
  c.permissions = resolve_permissions(c.capability);
  return c;
}

}  // namespace qv::ui
