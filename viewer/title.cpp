// The title's name is cut by characters where the name is UTF-8 and by bytes
// where it is not (nothing tells where its characters end), so that a cut
// never leaves half a character. Only '/' separates the components of a
// path here: a backslash is part of a name.
#include "viewer/title.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// The length of the UTF-8 character at text, or 0 when none starts there
// (a stray byte, a cut, an overlong or surrogate form).
size_t character_length(const unsigned char* text, size_t left) {
    const unsigned char lead = text[0];
    if (lead < 0x80) return 1;
    const size_t length = (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3
                        : (lead & 0xF8) == 0xF0 ? 4 : 0;
    if (length == 0 || length > left) return 0;
    uint32_t code = lead & (0x7Fu >> length);
    for (size_t i = 1; i < length; ++i) {
        if ((text[i] & 0xC0) != 0x80) return 0;
        code = code << 6 | (text[i] & 0x3Fu);
    }
    static constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

bool is_utf8(const char* text, size_t length) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    for (size_t at = 0; at < length;) {
        const size_t step = character_length(bytes + at, length - at);
        if (step == 0) return false;
        at += step;
    }
    return true;
}

// The bytes of the first `characters` characters of text, which is UTF-8 when
// `utf8` says so and otherwise counts a character per byte.
size_t leading_bytes(const char* text, size_t length, size_t characters, bool utf8) {
    if (!utf8) return std::min(length, characters);
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    size_t at = 0;
    for (size_t taken = 0; taken < characters && at < length; ++taken)
        at += character_length(bytes + at, length - at);
    return at;
}

void copy_part(char* to, const char* from, size_t bytes) {
    std::memcpy(to, from, bytes);
    to[bytes] = 0;
}

// How the character or stray byte at text is shown: `bytes` of it, which
// are a control character or not.
struct Piece {
    size_t bytes;
    bool control;
};

Piece piece_at(const unsigned char* text, size_t left) {
    const size_t length = character_length(text, left);
    const unsigned char lead = text[0];
    if (length == 1) return {1, lead < 0x20 || lead == 0x7F};
    if (length == 2) return {2, lead == 0xC2 && text[1] <= 0x9F};  // U+0080-U+009F
    if (length > 2) return {length, false};
    // A byte that starts no character: one from 0x80 to 0x9F is what a
    // terminal that reads bytes takes for a control.
    return {1, lead >= 0x80 && lead <= 0x9F};
}

void append_escaped(std::string& out, unsigned char c) {
    static const char kLetters[] = "abtnvfr";  // 7 to 13
    char text[5];
    if (c >= 7 && c <= 13) std::snprintf(text, sizeof text, "\\%c", kLetters[c - 7]);
    else std::snprintf(text, sizeof text, "\\%03o", c);
    out += text;
}

std::string bracketed(const char* name, const char* ext, const std::string& after, Controls shown) {
    return std::string(kProgramTitle) + " <" + with_controls_shown(std::string(name) + ext, shown) + after + ">";
}

}  // namespace

void split_title_name(const char* path, char (&name)[kTitleNameSize], char (&ext)[kTitleExtensionSize]) {
    while (*path == ' ') ++path;
    const char* slash = std::strrchr(path, '/');
    const char* base = slash ? slash + 1 : path;
    const char* dot = std::strrchr(base, '.');
    const size_t length = std::strlen(base);
    const size_t name_length = dot ? static_cast<size_t>(dot - base) : length;
    const char* extension = dot ? dot : base + length;
    const bool utf8 = is_utf8(base, length);
    copy_part(name, base, leading_bytes(base, name_length, kNameCharacters, utf8));
    copy_part(ext, extension, leading_bytes(extension, std::strlen(extension), kExtensionCharacters, utf8));
}

std::string with_controls_shown(std::string_view text, Controls shown) {
    std::string out;
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t at = 0; at < text.size();) {
        const Piece piece = piece_at(bytes + at, text.size() - at);
        if (!piece.control) {
            out.append(text.substr(at, piece.bytes));
        } else if (shown == Controls::escaped) {
            for (size_t i = 0; i < piece.bytes; ++i) append_escaped(out, bytes[at + i]);
        } else {
            out += "\xEF\xBF\xBD";  // U+FFFD
        }
        at += piece.bytes;
    }
    return out;
}

std::string picture_title(const char* name, const char* ext, unsigned width, unsigned height, const char* layout,
                          bool halved, Controls shown) {
    const std::string size = " " + std::to_string(width) + "x" + std::to_string(height) + " " + layout;
    return bracketed(name, ext, size, shown) + (halved ? " shrinked 2x" : "");
}

std::string failed_title(const char* name, const char* ext, Controls shown) {
    return bracketed(name, ext, " failed", shown);
}

std::string progress_title(const char* name, const char* ext, int percent, Controls shown) {
    return bracketed(name, ext, " " + std::to_string(percent) + "%", shown);
}
