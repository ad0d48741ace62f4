#pragma once

#include <X11/Xlib.h>

#include <map>
#include <string>

#include "tlv_sdk/src/client/core/media/x11/XConnection.h"

namespace tlv::media {

// The application windows the window manager lists (_NET_CLIENT_LIST) that can be shared:
// resizable (no equal minimum and maximum size), shown or minimised, with a title. Keyed by
// "window_" + the window id in decimal; titles in UTF-8, at most 255 characters.
std::map<std::string, std::string> listShareableWindows(x11::XConnection& connection);

// The window named by a "window_" source id; 0 when the rest is no number.
Window windowOfSource(const std::string& sourceId);

}  // namespace tlv::media
