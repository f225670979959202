// winkvt-decode: the viewer's decoder on the command line. Decodes one JPEG
// file with the viewer's options and writes the OutputImage as a .bmp file
// (a 14-byte file header in front of the bitmap block, byte for byte), and
// prints the title the viewer would show.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/memory.h"
#include "stream/decoder.h"

namespace {

const char kTitle[] = "WinKVT 1.2";
constexpr uint32_t kPixelOffset = 14 + 40 + 1024;

int usage() {
    std::fputs("usage: winkvt-decode [--grey] [--half | --full | --auto] INPUT OUTPUT.bmp\n"
               "  --grey   show colour pictures in grey\n"
               "  --half   decode at half width and height\n"
               "  --full   decode at full size\n"
               "  --auto   halve pictures wider than 1100 or higher than 900 pixels (default)\n",
               stderr);
    return 2;
}

// Name and extension of the last path component, as the window title shows
// them: at most 8 and 4 characters, leading blanks skipped.
std::string title_name(const char* path) {
    while (*path == ' ') ++path;
    const char* base = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') base = p + 1;
    const char* dot = std::strrchr(base, '.');
    std::string name = dot ? std::string(base, dot) : std::string(base);
    std::string ext = dot ? std::string(dot) : std::string();
    return name.substr(0, 8) + ext.substr(0, 4);
}

void put32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// Writes the file beside its final name and renames it into place, so that a
// failed write leaves no half-written picture behind.
bool write_bmp(const char* path, const unsigned char* image, uint32_t size) {
    unsigned char header[14] = {'B', 'M'};
    put32(header + 2, size + 14);
    put32(header + 10, kPixelOffset);
    std::string temp = std::string(path) + ".part";
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(header, 1, sizeof header, f) == sizeof header && std::fwrite(image, 1, size, f) == size;
    ok = std::fflush(f) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    if (ok && std::rename(temp.c_str(), path) == 0) return true;
    std::remove(temp.c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    uint8_t grey = 0, half = 255;
    const char* input = nullptr;
    const char* output = nullptr;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "--grey") == 0) grey = 1;
        else if (std::strcmp(a, "--half") == 0) half = 1;
        else if (std::strcmp(a, "--full") == 0) half = 0;
        else if (std::strcmp(a, "--auto") == 0) half = 255;
        else if ((a[0] == '-' && a[1] == '-' && a[2] != 0) || (input && output)) return usage();  // --help too
        else if (!input) input = a;
        else output = a;
    }
    if (!input || !output) return usage();

    std::string name = title_name(input);
    HGLOBAL image = decode_jpeg_file(nullptr, input, grey, half);
    if (!image) {
        std::fputs(decoder_error_text(), stderr);
        std::printf("%s <%s failed>\n", kTitle, name.c_str());
        return 1;
    }
    const unsigned char* bits = static_cast<const unsigned char*>(GlobalLock(image));
    bool written = write_bmp(output, bits, GlobalSize(image));
    GlobalUnlock(image);
    GlobalFree(image);
    if (!written) {
        std::fprintf(stderr, "winkvt-decode: can't write %s\n", output);
        return 1;
    }
    std::printf("%s <%s %ux%u %s>%s\n", kTitle, name.c_str(), decoded_width(), decoded_height(),
                decoded_layout_name(), decoded_half_size() ? " shrinked 2x" : "");
    return 0;
}
