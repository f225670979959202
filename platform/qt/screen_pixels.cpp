// One picture pixel on one screen pixel, at any scale of the desktop.
//
// The program places and sizes its window, its scroll ranges and its
// pictures in the screen's own pixels, as its calls say. Qt's scaling of
// whole windows (a device pixel ratio of 2 at Xft.dpi 192 or under
// QT_SCALE_FACTOR=2) would double every picture and every size, so it is
// turned off before the application object is made. The desktop's scale
// still reaches what should follow it, the menus, the dialogs and their
// texts, through the resolution of the fonts: Qt reads Xft.dpi for that by
// itself, and a scale asked for in the environment is folded into it
// (QT_SCREEN_SCALE_FACTORS stands for the desktop's whole scale, as it does
// for Qt, where it takes precedence over Xft.dpi; with several screens the
// first factor counts).
#include <xcb/xcb.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/qt/records.h"

namespace {

constexpr double kBaseDpi = 96;

// A positive number at the start of text, or 0.
double leading_number(const char* text) {
    if (!text) return 0;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    return end != text && value > 0 && std::isfinite(value) ? value : 0;
}

// The first screen's factor of QT_SCREEN_SCALE_FACTORS ("2", "1.5;1" or
// "DP-1=2;HDMI-1=1"), or 0.
double first_screen_factor(const char* factors) {
    if (!factors) return 0;
    const std::string first(factors, std::strcspn(factors, ";,"));
    const size_t equals = first.find('=');
    return leading_number(equals == std::string::npos ? first.c_str() : first.c_str() + equals + 1);
}

// Xft.dpi from the X server's resources, or the base resolution.
double desktop_dpi() {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    double dpi = kBaseDpi;
    if (!xcb_connection_has_error(connection)) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        xcb_get_property_reply_t* resources = xcb_get_property_reply(
            connection,
            xcb_get_property(connection, 0, root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0,
                             1 << 16),
            nullptr);
        if (resources) {
            const std::string text(static_cast<const char*>(xcb_get_property_value(resources)),
                                   static_cast<size_t>(xcb_get_property_value_length(resources)));
            const size_t at = text.find("Xft.dpi:");
            if (at != std::string::npos && (at == 0 || text[at - 1] == '\n')) {
                const double value = leading_number(text.c_str() + at + 8);
                if (value > 0) dpi = value;
            }
            std::free(resources);
        }
    }
    xcb_disconnect(connection);
    return dpi;
}

}  // namespace

void keep_screen_pixels() {
    const double global = leading_number(std::getenv("QT_SCALE_FACTOR"));
    const double screen = first_screen_factor(std::getenv("QT_SCREEN_SCALE_FACTORS"));
    unsetenv("QT_SCALE_FACTOR");
    unsetenv("QT_SCREEN_SCALE_FACTORS");
    setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
    if (global == 0 && screen == 0) return;

    const double font_dpi = leading_number(std::getenv("QT_FONT_DPI"));
    const double base = font_dpi > 0 ? font_dpi : screen > 0 ? kBaseDpi : desktop_dpi();
    const double scaled = base * (global > 0 ? global : 1) * (screen > 0 ? screen : 1);
    setenv("QT_FONT_DPI", std::to_string(std::lround(scaled)).c_str(), 1);
}
