// What the user drives: the menu commands, the file list and the ways through
// it (keys, the slide-show timer, dropped files, the open dialog), and the
// showing of one file with its titles and error box.
//
// The decoder has one state and must not be entered twice. While it runs,
// `decoding` is set and the File and Display menus and the Close item are
// grayed; keys, ticks and drops that come through the progress pump look at
// the flag. A drop during a decode is released and otherwise ignored.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include "platform/memory.h"
#include "decoder/decoder.h"
#include "viewer/viewer.h"

namespace {

constexpr uint32_t kOpenBufferSize = 65536;   // a directory and ten whole names, with room

void set_menus_enabled(HWND window, unsigned state) {
    EnableMenuItem(viewer.main_menu, 0, MF_BYPOSITION | state);
    EnableMenuItem(viewer.main_menu, 1, MF_BYPOSITION | state);
    EnableMenuItem(viewer.system_menu, static_cast<unsigned>(SC_CLOSE), MF_BYCOMMAND | state);
    DrawMenuBar(window);
}

// The names of a multiple selection follow the directory, each ended by a
// NUL; the list ends with an empty name.
const char* next_name(const char* text) {
    const char* next = text + std::strlen(text) + 1;
    return *next ? next : nullptr;
}

// A path that does not fit an entry is not taken: cut, it would name no file.
bool set_entry(int index, const std::string& path) {
    if (path.size() >= static_cast<size_t>(kPathSize)) return false;
    std::memcpy(viewer.file_list[index], path.c_str(), path.size() + 1);
    return true;
}

// Every title goes through the one buffer of the state, as the window is
// given it; a title that did not fit would be cut.
void set_title(HWND window, const std::string& title) {
    std::snprintf(viewer.title_text, sizeof viewer.title_text, "%s", title.c_str());
    SetWindowText(window, viewer.title_text);
}

bool step_backward(WPARAM key) {
    return key == VK_BACK || key == VK_PRIOR || key == VK_LEFT || key == VK_UP;
}

void show_file(HWND window, int16_t index) {
    viewer.current_file = index;
    split_file_name();
    show_current_file(window);
}

}  // namespace

void command(HWND window, WPARAM id) {
    switch (id) {
    case kCommandOpen: open_files(window); break;
    case kCommandRedraw: show_current_file(window); break;
    case kCommandExit: exit_program(window); break;
    case kCommandSaveProfile: save_profile(window); break;
    case kCommandGrayOnly: toggle_gray_only(); break;
    case kCommandHalfSize:
    case kCommandFullSize:
    case kCommandAuto: choose_size(id); break;
    case kCommandContents: show_help_contents(window); break;
    case kCommandAbout: show_about(window); break;
    case kCommandSlideShow: show_slide_show_settings(window); break;
    default: break;
    }
}

void split_file_name() { split_title_name(viewer.file_list[viewer.current_file], viewer.file_name, viewer.file_ext); }

void show_current_file(HWND window) {
    if (viewer.shown_image != 0) {
        GlobalFree(viewer.shown_image);
        viewer.shown_image = 0;
    }
    set_menus_enabled(window, MF_GRAYED);
    viewer.decoding = 1;
    viewer.read_percent = 0;
    DecodeOptions options;
    options.grey = viewer.grey != 0;
    options.size = size_mode_of(viewer.auto_half ? 255 : viewer.half);
    options.extended = viewer.extended != 0;
    options.threads = viewer.decoder_threads;
    options.rows = decoder_progress;
    options.reading = decoder_reading;
    options.scan_reading = decoder_scan_reading;
    options.progress_context = window;
    options.tuning = viewer.decoder_tuning;
    viewer.shown_image = decode_jpeg_file(viewer.file_list[viewer.current_file], options);
    viewer.decoding = 0;
    viewer.read_percent = 0;
    // The window may have been destroyed from outside while the pump ran:
    // the picture then has no one to show it, and the program is ending.
    if (!IsWindow(window)) {
        if (viewer.shown_image) GlobalFree(viewer.shown_image);
        viewer.shown_image = 0;
        return;
    }
    set_menus_enabled(window, MF_ENABLED);

    if (viewer.shown_image == 0) {
        set_title(window, failed_title(viewer.file_name, viewer.file_ext, Controls::stand_in));
        MessageBox(window, decoder_error_text(), kProgramTitle, MB_OK);
        return;
    }
    set_title(window, picture_title(viewer.file_name, viewer.file_ext, decoded_width(), decoded_height(),
                                    decoded_layout_name(), decoded_half_size(), Controls::stand_in));

    // A delay above 65 seconds is taken in full: the interval does not wrap.
    if (viewer.slideshow_delay >= 0 && viewer.current_file < viewer.file_count - 1)
        SetTimer(window, kSlideShowTimer, static_cast<uint32_t>(viewer.slideshow_delay) * 1000u,
                 nullptr);
    fit_window_to_image(window);
}

void open_files(HWND window) {
    static char chosen[kOpenBufferSize];
    chosen[0] = chosen[1] = 0;
    OPENFILENAME request{};
    request.lStructSize = sizeof request;
    request.hwndOwner = window;
    request.lpstrFilter = "JPEG (*.jpg)\0*.jpg\0";
    request.lpstrCustomFilter = nullptr;
    request.nFilterIndex = 1;
    request.lpstrFile = chosen;
    request.nMaxFile = kOpenBufferSize;
    request.lpstrFileTitle = nullptr;
    request.lpstrInitialDir = nullptr;
    request.lpstrTitle = nullptr;
    request.Flags = OFN_ALLOWMULTISELECT;
    request.lpstrDefExt = nullptr;
    if (!GetOpenFileName(&request)) return;
    UpdateWindow(window);

    viewer.file_count = 1;
    viewer.current_file = 0;
    lstrcpyn(viewer.file_list[0], chosen, kPathSize);
    const char* word = next_name(chosen);
    if (word) {
        const std::string prefix = std::string(chosen) + "/";
        if (!set_entry(0, prefix + word)) viewer.file_list[0][0] = 0;
        for (word = next_name(word); word && viewer.file_count < kMaxFiles;
             word = next_name(word)) {
            if (set_entry(viewer.file_count, prefix + word)) ++viewer.file_count;
        }
    }
    split_file_name();
    show_current_file(window);
}

void exit_program(HWND window) { SendMessage(window, WM_SYSCOMMAND, SC_CLOSE, 0); }

void toggle_gray_only() {
    CheckMenuItem(viewer.main_menu, kCommandGrayOnly,
                  MF_BYCOMMAND | (viewer.grey ? MF_UNCHECKED : MF_CHECKED));
    viewer.grey = viewer.grey ? 0 : 1;
}

void choose_size(WPARAM id) {
    if (id == kCommandHalfSize) {
        viewer.half = 1;
        viewer.auto_half = 0;
    } else if (id == kCommandFullSize) {
        viewer.half = 0;
        viewer.auto_half = 0;
    } else {
        viewer.auto_half = 1;
    }
    mark_size_option();
}

void mark_size_option() {
    const uint16_t marked = viewer.auto_half ? kCommandAuto
                            : viewer.half    ? kCommandHalfSize
                                             : kCommandFullSize;
    for (uint16_t id : {kCommandHalfSize, kCommandFullSize, kCommandAuto})
        CheckMenuItem(viewer.main_menu, id, MF_BYCOMMAND | (id == marked ? MF_CHECKED : MF_UNCHECKED));
}

void show_help_contents(HWND window) { WinHelp(window, kHelpFile, HELP_INDEX, 0); }

void show_about(HWND window) {
    DialogBox(viewer.app_instance, "AboutKVT", window, viewer.about_procedure);
}

void show_slide_show_settings(HWND window) {
    DialogBox(viewer.app_instance, "SlideShow", window, viewer.slide_procedure);
}

void key_released(HWND window, WPARAM key) {
    if (viewer.decoding) return;
    if (step_backward(key)) {
        if (viewer.current_file <= 0) return;
        show_file(window, static_cast<int16_t>(viewer.current_file - 1));
    } else {
        if (viewer.current_file >= viewer.file_count - 1) return;
        show_file(window, static_cast<int16_t>(viewer.current_file + 1));
    }
}

void slide_show_tick(HWND window) {
    KillTimer(window, kSlideShowTimer);
    if (viewer.decoding) return;
    if (viewer.current_file < viewer.file_count - 1)
        show_file(window, static_cast<int16_t>(viewer.current_file + 1));
}

void files_dropped(HWND window, HDROP drop) {
    if (viewer.decoding) {
        DragFinish(drop);
        return;
    }
    const uint32_t dropped = DragQueryFile(drop, 0xFFFF, nullptr, 0);
    viewer.file_count = static_cast<int16_t>(std::min<uint32_t>(dropped, kMaxFiles));
    for (int16_t i = 0; i < viewer.file_count; ++i)
        DragQueryFile(drop, static_cast<uint32_t>(i), viewer.file_list[i], kPathSize);
    DragFinish(drop);
    show_file(window, 0);
}
