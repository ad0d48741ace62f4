/*
 * Lists the windows that can be shared and turns a source id back into a window handle. For each
 * window in the window manager's client list, the code reads the title, size hints and state over
 * the caller's connection, and keeps the window only if all three fit and the requests went
 * through. The key it builds, such as "window_123", is the form windowOfSource takes apart again.
 */
#include "tlv_sdk/src/client/core/media/screen/WindowList.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <vector>

namespace tlv::media {
namespace {

constexpr std::size_t kMaxTitleCharacters = 255;

// The items of a window property of the given type and 8, 16 or 32-bit format; empty when absent.
template <typename Item>
std::vector<Item> readProperty(Display* display, Window window, const char* name, Atom type) {
    Atom actualType = None;
    int actualFormat = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    std::vector<Item> items;
    // The length limit counts 32-bit units, so at most 65536 of them (256 KiB) are read. An absent
    // property, or one of another type, also returns Success, which is why the actual type is
    // compared too.
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1 << 16, False, type, &actualType,
                           &actualFormat, &count, &remaining, &data) == Success &&
        actualType == type && data) {
        // Xlib hands 32-bit items as longs.
        const auto* values = reinterpret_cast<const Item*>(data);
        // The count is in items of the property's own format, so Item must match it: char for
        // 8-bit data, long for 32-bit data.
        items.assign(values, values + count);
    }
    // Freed outside the type check, because Xlib can hand back a buffer for a property of another
    // type as well.
    if (data) {
        XFree(data);
    }
    return items;
}

// Counts code points, not bytes: each round takes one lead byte and the continuation bytes
// (10xxxxxx) after it, so the cut never splits a character. With a limit of 1, the bytes C3 A9 31
// are cut after A9.
std::string firstCharacters(const std::string& utf8, std::size_t characters) {
    std::size_t end = 0;
    for (std::size_t count = 0; end < utf8.size() && count < characters; ++count) {
        ++end;
        while (end < utf8.size() && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) {
            ++end;
        }
    }
    return utf8.substr(0, end);
}

// Prefers the UTF-8 title and falls back to the older WM_NAME when that one is absent or empty.
// The result is empty when neither gives text, and the window is then not listed.
std::string titleOf(Display* display, Window window) {
    const auto utf8 = readProperty<char>(display, window, "_NET_WM_NAME", XInternAtom(display, "UTF8_STRING", False));
    if (!utf8.empty()) {
        return firstCharacters(std::string(utf8.begin(), utf8.end()), kMaxTitleCharacters);
    }
    XTextProperty property{};
    std::string title;
    if (XGetWMName(display, window, &property) && property.value) {
        char** list = nullptr;
        int count = 0;
        // A positive result is the number of characters that could not be converted and a negative
        // one is an error, so a partly converted title is still used.
        if (Xutf8TextPropertyToTextList(display, &property, &list, &count) >= Success && list) {
            if (count > 0 && list[0]) {
                title = list[0];
            }
            XFreeStringList(list);
        }
        XFree(property.value);
    }
    return firstCharacters(title, kMaxTitleCharacters);
}

// A window counts as fixed only if it sets both limits and they are equal in both directions. One
// without size hints counts as resizable.
bool isResizable(Display* display, Window window) {
    XSizeHints hints{};
    long supplied = 0;
    if (!XGetWMNormalHints(display, window, &hints, &supplied)) {
        return true;
    }
    const bool bounded = (hints.flags & PMinSize) && (hints.flags & PMaxSize);
    return !(bounded && hints.min_width == hints.max_width && hints.min_height == hints.max_height);
}

// Shown or minimised: the ICCCM state is Normal or Iconic, not Withdrawn.
bool isShownOrMinimised(Display* display, Window window) {
    const Atom stateAtom = XInternAtom(display, "WM_STATE", False);
    const auto state = readProperty<long>(display, window, "WM_STATE", stateAtom);
    return !state.empty() && (state[0] == NormalState || state[0] == IconicState);
}

}  // namespace

std::map<std::string, std::string> listShareableWindows(x11::XConnection& connection) {
    Display* display = connection.display();
    std::map<std::string, std::string> windows;
    for (const long client : readProperty<long>(display, connection.root(), "_NET_CLIENT_LIST", XA_WINDOW)) {
        const auto window = static_cast<Window>(client);
        const std::string title = titleOf(display, window);
        const bool shareable = !title.empty() && isResizable(display, window) && isShownOrMinimised(display, window);
        // A window that went away meanwhile fails its requests and is left out.
        if (connection.succeeded() && shareable) {
            windows["window_" + std::to_string(static_cast<long long>(window))] = title;
        }
    }
    return windows;
}

// "window_123" gives 123. Without an underscore find returns npos, and adding 1 wraps to 0, so the
// whole text is parsed. Trailing characters, as in "window_12x", give 0.
Window windowOfSource(const std::string& sourceId) {
    const std::string number = sourceId.substr(sourceId.find('_') + 1);
    char* end = nullptr;
    const long long value = std::strtoll(number.c_str(), &end, 10);
    return number.empty() || *end != '\0' || value <= 0 ? 0 : static_cast<Window>(value);
}

}  // namespace tlv::media
