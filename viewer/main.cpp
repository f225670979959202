// On Linux the shell has already split the command line: the names reach
// WinMain whole, blanks and all.
#include "viewer/viewer.h"

int main(int argc, char** argv) {
    HINSTANCE instance = platform_start(argc, argv);
    return WinMain(instance, 0, argc - 1, argv + 1, SW_SHOWNORMAL);
}
