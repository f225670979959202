// The viewer: one main window showing the decoded picture, its menus,
// commands and dialogs. All of its state is the module-level ViewerState,
// shared by the files of this folder; the window procedure hands each
// message to one handler, and each menu command is one function.
#pragma once
#include <cstdint>

#include "core/options.h"
#include "platform/window.h"
#include "viewer/title.h"

constexpr const char* kClassName = "WinKVT 1.2:MAIN";
constexpr const char* kHelpFile = "wkvthlp.hlp";
constexpr const char* kProfileFile = "kvt.ini";
constexpr const char* kExtendedOption = "--extended";

constexpr int kMaxFiles = 10;
constexpr int kPathSize = 4096;      // any path of this platform, with its NUL
// The title holds the name and extension whole (viewer/title.h), each
// character a stand-in of 3 bytes at most.
constexpr int kTitleSize = 128;

// Menu commands and dialog controls.
constexpr uint16_t kCommandOpen = 101;
constexpr uint16_t kCommandRedraw = 102;
constexpr uint16_t kCommandExit = 103;
constexpr uint16_t kCommandSaveProfile = 104;
constexpr uint16_t kCommandGrayOnly = 201;
constexpr uint16_t kCommandHalfSize = 301;
constexpr uint16_t kCommandFullSize = 302;
constexpr uint16_t kCommandAuto = 303;
constexpr uint16_t kCommandContents = 401;
constexpr uint16_t kCommandAbout = 402;
constexpr uint16_t kCommandSlideShow = 501;
constexpr int kDelayScrollBar = 511;
constexpr int kDelayNumber = 512;

constexpr uintptr_t kSlideShowTimer = 1;
constexpr int16_t kMinDelay = -1;
constexpr int16_t kMaxDelay = 60;

struct ViewerState {
    char file_list[kMaxFiles][kPathSize];
    int16_t file_count;
    int16_t current_file;
    char file_name[kTitleNameSize];
    char file_ext[kTitleExtensionSize];
    uint8_t grey;
    uint8_t half;
    uint8_t auto_half = 1;
    int16_t slideshow_delay = -1;
    // Every kind of JPEG, not baseline files alone: from the profile or
    // the command line's --extended, which wins for the run.
    uint8_t extended;
    uint16_t decoding;
    // The share of the file read that the title shows while the scans of a
    // picture output at its end are read (extended mode); the rows' share
    // is shown only once it is larger, so the title never goes back. 0
    // outside such a read.
    int16_t read_percent;
    HGLOBAL shown_image;
    HPALETTE image_palette;
    HPALETTE displaced_palette;
    int16_t shown_width, shown_height;
    int16_t h_pos, v_pos;
    int16_t h_max, v_max;
    int16_t h_page, v_page;
    int16_t max_window_width, max_window_height;
    HMENU main_menu;
    HMENU system_menu;
    HINSTANCE app_instance;
    DLGPROC about_procedure;
    DLGPROC slide_procedure;
    char title_text[kTitleSize];
    // The decoder's threads and knobs; the tests drive the workers on
    // small pictures through them.
    int decoder_threads = 0;
    DecodeTuning decoder_tuning;
};

extern ViewerState viewer;

// Entry and window procedure (main_window.cpp).
int16_t WinMain(HINSTANCE instance, HINSTANCE previous_instance, int name_count,
                const char* const* names, int show_state);
const char* next_token(const char* text);
LRESULT WNDPROC(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);

// Display and scrolling (display.cpp).
HPALETTE create_image_palette(const void* locked_image);
void paint_window_image(HWND window);
void palette_changed(HWND window, HWND changer);
void focus_gained(HWND window);
void size_changed(HWND window, int client_width, int client_height);
void scroll(HWND window, int bar, WPARAM code, uint16_t thumb);
void fit_window_to_image(HWND window);

// Progress while a picture decodes (progress.cpp): the title and the message
// pump after each MCU row; decoder_progress is the decoder's callback, with
// the window as its context, and decoder_reading the pump alone during long
// reads; decoder_scan_reading the share of the file read into the title,
// and the pump, while the scans of a picture output at its end are read.
void report_progress(HWND window, int row_index, int total_rows);
bool decoder_progress(void* window, int row_index, int total_rows);
bool decoder_reading(void* window);
bool decoder_scan_reading(void* window, int64_t position, int64_t size);

// Commands, keys, timer and drops (commands.cpp).
void command(HWND window, WPARAM id);
void split_file_name();
void show_current_file(HWND window);
void open_files(HWND window);
void exit_program(HWND window);
void toggle_gray_only();
void choose_size(WPARAM id);
void mark_size_option();
void show_help_contents(HWND window);
void show_about(HWND window);
void show_slide_show_settings(HWND window);
void key_released(HWND window, WPARAM key);
void slide_show_tick(HWND window);
void files_dropped(HWND window, HDROP drop);

// Dialog procedures (dialog_procedures.cpp).
int16_t ABOUTDLGPROC(HWND dialog, uint32_t message, WPARAM wParam, LPARAM lParam);
int16_t SLIDEDLGPROC(HWND dialog, uint32_t message, WPARAM wParam, LPARAM lParam);

// Settings profile (settings.cpp).
void read_profile();
void save_profile(HWND window);  // a failure is shown in a message box
