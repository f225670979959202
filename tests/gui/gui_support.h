// Helpers for tests that drive the real viewer window headless: a fresh
// viewer state and profile folder per test, a run of WinMain with a test
// body inside its message loop, answers to modal windows, and images made
// by hand.
#pragma once
#include <QImage>
#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "platform/window.h"

// Where the samples and fixtures lie (tests run from the source tree).
std::string sample(const char* name);     // samples/<name>
std::string fixture(const char* name);    // tests/gui/fixtures/<name>

// The large sample (1280 x 960, "411") made progressive by jpegtran, once
// per test process: a picture that only the extended mode shows, whose
// scans are read into the decoder's store before any row is output.
const std::string& progressive_picture();

// Fresh ViewerState and an empty profile folder; with text, kvt.ini holds it.
void reset_viewer(const char* profile_text = nullptr);
std::string profile_file_text();

// Runs WinMain with these names. body runs once start-up is over, inside the
// message loop, with the main window; the window is closed after it. Fails
// the test (and ends the run) if WinMain is still running after a while.
int run_viewer(const std::vector<std::string>& names, const std::function<void(HWND)>& body);

// Runs action at the first pump of the next decode (inside report_progress).
void during_next_decode(const std::function<void()>& action);

// What each modal window showed. The default answer to a message box is OK;
// a test may set its own answer for the next modal windows.
struct ModalSeen {
    std::string caption;
    std::string text;
};
extern std::vector<ModalSeen> modals_seen;
extern std::function<void(HWND)> modal_answer;   // nullptr: press OK / Escape

std::string title_of(HWND window);
bool is_checked(uint16_t id);
bool is_grayed_at(int position);
bool close_grayed();

// A hand-made OutputImage (packed bottom-up DIB in a global block).
HGLOBAL make_image(int width, int height);

// The client area as drawn, and the bitmap as it should look.
QImage grab_client(HWND window);
QImage expected_picture(HGLOBAL image);

void pump_events(int milliseconds);
