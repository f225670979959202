// On Linux the shell has already split the command line: the names reach
// WinMain whole, blanks and all. Every word is a file name, "-x" too, except
// --help and --version, which are answered before any window or display is
// needed (a file of that name is reached as ./--help), and --extended, which
// WinMain takes.
#include <cstdio>
#include <cstring>

#include "viewer/viewer.h"

namespace {

const char kHelp[] =
    "usage: winkvt [--extended] [FILE.jpg ...]\n"
    "       winkvt --help | --version\n"
    "Shows baseline JPEG pictures in a window; up to ten files, the first at once.\n"
    "  --extended also show progressive, arithmetic-coded, extended, CMYK and DNL\n"
    "             files, and turn pictures as their Exif orientation says (for\n"
    "             this run; [Display] extended=1 in kvt.ini for every run)\n"
    "Keys: Backspace, Page Up, Left or Up shows the previous file, any other key\n"
    "the next. The options are kept in $XDG_CONFIG_HOME/winkvt/kvt.ini (or\n"
    "~/.config/winkvt/kvt.ini). See winkvt(1).\n";

// 0, or 1 with a message when standard output could not take the text.
int print(const char* text) {
    std::fputs(text, stdout);
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
    std::perror("winkvt: can't write standard output");
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) return print(kHelp);
        if (std::strcmp(argv[i], "--version") == 0) return print("winkvt " WINKVT_VERSION "\n");
    }
    // Qt takes words such as -style or -platform from the arguments it is
    // given; it gets the program's name only, so that the names stay files.
    int qt_argc = 1;
    char* qt_argv[] = {argv[0], nullptr};
    HINSTANCE instance = platform_start(qt_argc, qt_argv);
    return WinMain(instance, 0, argc - 1, argv + 1, SW_SHOWNORMAL);
}
