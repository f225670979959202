// GUI tests need the application object before any widget: it is made here,
// on the offscreen platform with a fixed 1024 x 768 screen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/window.h"

// Fontconfig keeps its caches until the process ends; under LeakSanitizer
// that is no leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const std::string platform = std::string("offscreen:configfile=") + WINKVT_TEST_SCREEN;
    setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
    platform_start(argc, argv);
    return RUN_ALL_TESTS();
}
