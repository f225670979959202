// The options kept between runs in "kvt.ini": read once when the window
// is made, written only on "Save Profile". A save that fails says so, with
// the file and the reason, so that no one believes the options kept.
//
// The extended mode's key is written only when the mode is on or the file
// already holds the key, so that a profile saved with the four options
// alone stays as it always was.
#include <cstdio>
#include <string>

#include "platform/profile.h"
#include "viewer/viewer.h"

namespace {

// A key with a number in it reads the same whatever the default; a
// missing or empty one gives each default back.
bool profile_holds(const char* section, const char* key) {
    return GetPrivateProfileInt(section, key, 0, kProfileFile) == GetPrivateProfileInt(section, key, 1, kProfileFile);
}

}  // namespace

void read_profile() {
    viewer.grey = static_cast<uint8_t>(GetPrivateProfileInt("Display", "grey", 0, kProfileFile));
    viewer.auto_half =
        static_cast<uint8_t>(GetPrivateProfileInt("Size", "auto_half", 1, kProfileFile));
    viewer.half = static_cast<uint8_t>(GetPrivateProfileInt("Size", "half", 0, kProfileFile));
    viewer.slideshow_delay =
        static_cast<int16_t>(GetPrivateProfileInt("Misc", "slideshow_delay", -1, kProfileFile));
    // --extended on the command line holds for the run, whatever the file says.
    if (!viewer.extended)
        viewer.extended = static_cast<uint8_t>(GetPrivateProfileInt("Display", "extended", 0, kProfileFile));
}

void save_profile(HWND window) {
    struct Setting { const char* section; const char* key; int value; };
    const Setting settings[] = {
        {"Display", "grey", viewer.grey},
        {"Size", "half", viewer.half},
        {"Size", "auto_half", viewer.auto_half},
        {"Misc", "slideshow_delay", viewer.slideshow_delay},
        {"Display", "extended", viewer.extended},
    };
    const bool extended_kept = viewer.extended != 0 || profile_holds("Display", "extended");
    const size_t count = extended_kept ? 5 : 4;  // the extended mode's key last
    for (size_t i = 0; i < count; ++i) {
        const Setting& s = settings[i];
        char text[8];
        std::snprintf(text, sizeof text, "%d", s.value);
        if (!WritePrivateProfileString(s.section, s.key, text, kProfileFile)) {
            const std::string path = profile_path(kProfileFile);
            const std::string message = "Can't save the options in " + (path.empty() ? kProfileFile : path) +
                                        ": " + profile_failure_reason();
            MessageBox(window, message.c_str(), kProgramTitle, MB_OK);
            return;
        }
    }
}
