// first-paint: how long a picture viewer takes from its start to a drawn
// picture, as the user sees it: the time from starting the command until the
// screen, read from the X server, shows the picture at a given point.
//
//   first-paint X Y COMMAND [ARGUMENTS...]
//
// The pictures timed with it are red all over (bench/desktop_time.sh makes
// them), so any point that the picture covers tells, whatever the viewer's
// layout, and no background (black, white, grey, a frame) passes for it.
// The screen is read one pixel at a time, a round trip of a fraction of a
// millisecond, until that pixel turns red; then the viewer is stopped. It
// prints the milliseconds, or fails after 10 seconds (20 if the X server
// stops answering).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr double kLongestWait = 10000;   // milliseconds
constexpr unsigned kLongestRun = 20;     // seconds, should the X server stop answering

pid_t viewer = 0;

void give_up(int) {
    if (viewer > 0) kill(viewer, SIGTERM);
    _exit(1);
}

bool red(uint32_t pixel) {
    const int r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
    return r >= 100 && r >= g + 50 && r >= b + 50;
}

// The 24-bit screen's pixel at (x, y), as 0xRRGGBB.
uint32_t screen_pixel(xcb_connection_t* connection, xcb_window_t root, int16_t x, int16_t y) {
    xcb_get_image_reply_t* image = xcb_get_image_reply(
        connection, xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root, x, y, 1, 1, ~0u),
        nullptr);
    uint32_t pixel = 0;
    if (image && xcb_get_image_data_length(image) >= 4) {
        const uint8_t* bytes = xcb_get_image_data(image);
        pixel = static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[1]) << 8 |
                bytes[0];
    }
    std::free(image);
    return pixel;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: first-paint X Y COMMAND [ARGUMENTS...]\n");
        return 2;
    }
    const auto x = static_cast<int16_t>(std::atoi(argv[1]));
    const auto y = static_cast<int16_t>(std::atoi(argv[2]));
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "first-paint: no X display\n");
        return 2;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    if (red(screen_pixel(connection, root, x, y))) {
        std::fprintf(stderr, "first-paint: the screen is red there before the start\n");
        return 2;
    }

    signal(SIGALRM, give_up);
    alarm(kLongestRun);
    const auto start = std::chrono::steady_clock::now();
    viewer = fork();
    if (viewer == 0) {
        execvp(argv[3], argv + 3);
        std::perror(argv[3]);
        _exit(127);
    }
    double elapsed = 0;
    bool drawn = false;
    while (!drawn && elapsed < kLongestWait) {
        drawn = red(screen_pixel(connection, root, x, y));
        elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                      .count();
        if (waitpid(viewer, nullptr, WNOHANG) == viewer) break;
    }
    kill(viewer, SIGTERM);
    waitpid(viewer, nullptr, 0);
    xcb_disconnect(connection);
    if (!drawn) {
        std::fprintf(stderr, "first-paint: nothing drawn at (%d, %d)\n", x, y);
        return 1;
    }
    std::printf("%.1f\n", elapsed);
    return 0;
}
