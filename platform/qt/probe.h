// Probes of the window systems, for the start-up before Qt is asked.
#pragma once

#include <string>

namespace plat {

// Qt's platform plugin `name` ("xcb", "wayland", "offscreen", ...) is installed.
bool PlatformPluginInstalled(const std::string &name);

// The X display of DISPLAY accepts a connection.
bool XDisplayOpens();

// The Wayland compositor of WAYLAND_DISPLAY accepts a connection.
bool WaylandDisplayOpens();

}  // namespace plat
