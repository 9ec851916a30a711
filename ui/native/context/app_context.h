// The application context: everything about the program fixed when it is built (its identity,
// its one window, its icons, what the page may call of the shell, and the page itself).
// Assembled once at start-up from compiled-in constants; it reads no file and cannot fail.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "context/embedded_assets.h"
#include "context/icons.h"

namespace qv::ui {

struct Identity {
  std::string_view product_name;
  std::string_view version;     // semantic version
  std::string_view identifier;  // reverse-domain name of the maker
  std::string_view package_name;
  std::string_view package_description;
  std::string_view package_authors;
  std::string_view package_key;
};

// Resources a Windows program file carries; kept here so every build states them.
struct ProgramFileResources {
  std::string_view company;
  std::string_view file_description;
  std::string_view product_name;
  std::string_view file_version;
  std::string_view product_version;
  std::string_view common_controls_version;  // asked for by the application manifest
};

struct WindowSettings {
  std::string_view label;
  std::string_view title;
  std::string_view entry_page;  // key of `EmbeddedAssets` without its leading "/"
  int width = 0, height = 0;
  int min_width = 0, min_height = 0;
  bool centered = false;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool decorated = true, shadow = true;
  bool visible = true, focused = true;
  bool fullscreen = false, maximized = false, transparent = false;
  bool always_on_top = false, always_on_bottom = false, content_protected = false;
  bool skip_taskbar = false;
  bool drag_drop = true;      // files dropped on the window go to the page
  bool zoom_hotkeys = false;  // the view's zoom keys
  bool incognito = false;
  bool browser_extensions = false;
};

// What the page may call of the shell: one capability for the window "main" and local content
// only, granting each default permission set unchanged.
struct Capability {
  std::string_view identifier;
  std::vector<std::string_view> windows;
  bool local_only = true;
  std::vector<std::string_view> permission_sets;
};

// The capability resolved into the shell operations ("plugin:" names without the prefix, as
// "dialog|open") and the URL schemes the opener may hand to the system.
struct Permissions {
  std::vector<std::string_view> windows;
  bool local_only = true;
  std::vector<std::string_view> operations;
  std::vector<std::string_view> open_url_schemes;

  // Any thread. Whether a page of window `window` at a local origin (or not) may call `op`.
  bool allows(std::string_view window, bool local_origin, std::string_view op) const;
  // Any thread. Whether `url` has one of the schemes the opener may open (ASCII case-insensitive).
  bool allows_url(std::string_view url) const;
};

struct AppContext {
  Identity identity;
  ProgramFileResources resources;
  std::vector<WindowSettings> windows;                 // exactly one, "main"
  std::optional<std::string> content_security_policy;  // none: the page is served without
  RgbaImage window_icon;
  std::vector<int> executable_icon_sizes;
  std::vector<std::string_view> installer_icons;
  const EmbeddedAssets* assets = nullptr;
  Capability capability;
  Permissions permissions;
};

// Any thread. Called once by start-up, on its context thread.
AppContext build_app_context();

// The permission sets the shell and its plug-ins publish under "default", resolved.
Permissions resolve_permissions(const Capability& capability);

}  // namespace qv::ui
