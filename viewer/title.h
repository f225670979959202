// The window title, written once for the viewer and for winkvt-decode, which
// prints the title the viewer shows: the file's name and extension as the
// title holds them, and the lines for a picture, a failure and the progress.
// No window code: the tool links it without Qt.
//
// Control characters in a name would act on a terminal (an escape sequence
// can rewrite what it shows) and vanish in a window title, so the lines show
// them in one of two ways: escaped as C writes them, for a terminal ("\033",
// "\n"), or as a visible stand-in, for the window: U+FFFD, which every font
// that a title bar is drawn in has (the control pictures U+2400-U+2421 are
// missing from Debian's standard fonts, which draw them as boxes of hex).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

constexpr const char* kProgramTitle = "WinKVT 1.2";

// A name shows at most 8 characters and an extension 4, dot included; in
// UTF-8 a character takes up to 4 bytes. A name that is not UTF-8 counts a
// character per byte.
constexpr int kNameCharacters = 8;
constexpr int kExtensionCharacters = 4;
constexpr int kCharacterBytes = 4;
constexpr size_t kTitleNameSize = kNameCharacters * kCharacterBytes + 1;
constexpr size_t kTitleExtensionSize = kExtensionCharacters * kCharacterBytes + 1;

// The last component of path (after the last '/', leading blanks passed
// over), split at its last dot into name and extension, each cut to its
// characters.
void split_title_name(const char* path, char (&name)[kTitleNameSize], char (&ext)[kTitleExtensionSize]);

enum class Controls {
    escaped,   // for a terminal: "\033", "\n", "\302\233"
    stand_in,  // for a window: U+FFFD
};

// text with its control characters shown in that way.
std::string with_controls_shown(std::string_view text, Controls shown);

// "WinKVT 1.2 <NAME.EXT 640x480 422>", with " shrinked 2x" when halved.
std::string picture_title(const char* name, const char* ext, unsigned width, unsigned height, const char* layout,
                          bool halved, Controls shown);
// "WinKVT 1.2 <NAME.EXT failed>".
std::string failed_title(const char* name, const char* ext, Controls shown);
// "WinKVT 1.2 <NAME.EXT 40%>".
std::string progress_title(const char* name, const char* ext, int percent, Controls shown);
