// Entry point, the main window's class and procedure, its creation and
// destruction, and the message loop. The first file named at start-up is
// decoded and shown before the loop starts; the window answers meanwhile
// through the progress pump.
#include <cstring>

#include "platform/memory.h"
#include "viewer/resources/resources.h"
#include "viewer/viewer.h"

// The single state that the commands, dialogs, painting and progress code all work on.
ViewerState viewer;

namespace {

// Names reach us whole, as the shell split them, so a name may hold blanks.
// One that no path of this platform can be is left out. The one option,
// --extended, turns the extended mode on for the run wherever it stands;
// a file of that name is ./--extended.
void take_command_line(int name_count, const char* const* names) {
    for (int i = 0; i < name_count; ++i) {
        // Tested before the limits below, so the option still counts after the list is full.
        if (std::strcmp(names[i], kExtendedOption) == 0) {
            viewer.extended = 1;
            continue;
        }
        // A name of exactly kPathSize characters is left out too, as its closing NUL would have no
        // room. Skipped names leave no gap, because the count grows only after a copy.
        if (viewer.file_count >= kMaxFiles || std::strlen(names[i]) >= static_cast<size_t>(kPathSize)) continue;
        lstrcpyn(viewer.file_list[viewer.file_count], names[i], kPathSize);
        ++viewer.file_count;
    }
}

void register_window_class(HINSTANCE instance) {
    WNDCLASS window_class{};
    window_class.style = CS_HREDRAW | CS_VREDRAW;
    window_class.lpfnWndProc = WNDPROC;
    window_class.cbClsExtra = 0;
    window_class.cbWndExtra = 0;
    window_class.hInstance = instance;
    window_class.hIcon = LoadIcon(instance, "wkvt");
    window_class.hCursor = LoadCursor(instance, "hand");
    // A system colour is given as its index plus one, so that colour 0 isn't mistaken for no
    // brush.
    window_class.hbrBackground = COLOR_WINDOW + 1;
    // The number sign makes this a numeric resource: the menu with identifier 1.
    window_class.lpszMenuName = "#1";
    window_class.lpszClassName = kClassName;
    RegisterClass(&window_class);
}

// Runs inside CreateWindowEx, before WinMain has stored the menu handles, so nothing here may use
// viewer.main_menu. The check marks are therefore set later, in WinMain.
void window_created(HWND window, const CREATESTRUCT* creation) {
    viewer.shown_width = viewer.shown_height = 0;
    viewer.v_max = viewer.v_pos = viewer.h_max = viewer.h_pos = 0;
    // The largest window stays 32 pixels short of the screen: a height of 1080 gives 1048.
    viewer.max_window_height = static_cast<int16_t>(GetSystemMetrics(SM_CYSCREEN) - 32);
    viewer.max_window_width = static_cast<int16_t>(GetSystemMetrics(SM_CXSCREEN) - 32);
    read_profile();
    viewer.v_page = viewer.h_page = 0;
    SetScrollRange(window, SB_VERT, 0, 0, false);
    SetScrollRange(window, SB_HORZ, 0, 0, false);
    viewer.app_instance = creation->hInstance;
    // These need app_instance, set just above; the dialog commands pass them to DialogBox.
    viewer.about_procedure = MakeProcInstance(ABOUTDLGPROC, viewer.app_instance);
    viewer.slide_procedure = MakeProcInstance(SLIDEDLGPROC, viewer.app_instance);
    DragAcceptFiles(window, true);
}

void window_destroyed(HWND window) {
    WinHelp(window, kHelpFile, HELP_QUIT, 0);
    if (viewer.shown_image != 0) {
        GlobalFree(viewer.shown_image);
        viewer.shown_image = 0;
    }
    HDC dc = GetDC(window);
    if (viewer.image_palette != nullptr) {
        // As in painting, the palette is taken out of the device context before it is deleted.
        SelectPalette(dc, viewer.displaced_palette, false);
        DeleteObject(viewer.image_palette);
        viewer.image_palette = nullptr;
    }
    ReleaseDC(window, dc);
    DragAcceptFiles(window, false);
    // Makes GetMessage return 0, which ends the loop in WinMain.
    PostQuitMessage(0);
}

}  // namespace

// Returns the start of the word after the next run of blanks, or nullptr if there is none: "a  b"
// gives "b", while "a" and "a " give nullptr.
const char* next_token(const char* text) {
    const char* blank = std::strchr(text, ' ');
    if (!blank) return nullptr;
    while (*blank == ' ') ++blank;
    return *blank ? blank : nullptr;
}

int16_t WinMain(HINSTANCE instance, HINSTANCE previous_instance, int name_count,
                const char* const* names, int show_state) {
    // Comes first, since the window class below names an icon, a cursor and a menu from these
    // resources.
    use_program_resources(&program_resources);

    take_command_line(name_count, names);
    if (!previous_instance) register_window_class(instance);

    HWND window = CreateWindowEx(0, kClassName, kProgramTitle, WS_OVERLAPPEDWINDOW, 10, 10, 512,
                                 128, nullptr, nullptr, instance, nullptr);
    ShowWindow(window, show_state);
    UpdateWindow(window);
    // Both handles must be known before the first file is shown, because show_current_file grays
    // the menus through them.
    viewer.main_menu = GetMenu(window);
    viewer.system_menu = GetSystemMenu(window, false);

    if (viewer.file_count > 0) {
        viewer.current_file = 0;
        // The redraw command doesn't split the name itself, and the titles are built from the two
        // parts. SendMessage returns only after the file has been decoded and shown, or has
        // failed.
        split_file_name();
        SendMessage(window, WM_COMMAND, kCommandRedraw, 0);
    }

    if (viewer.grey) CheckMenuItem(viewer.main_menu, kCommandGrayOnly, MF_BYCOMMAND | MF_CHECKED);
    mark_size_option();

    MSG message;
    while (GetMessage(&message, nullptr, 0, 0)) {
        TranslateMessage(&message);
        DispatchMessage(&message);
    }
    return 0;
}

// Besides the main loop, the progress pump dispatches to this procedure in the middle of a decode,
// so each handler must cope with viewer.decoding set and shown_image at 0. Zero means handled;
// other messages get the default treatment.
LRESULT WNDPROC(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        window_created(window, reinterpret_cast<const CREATESTRUCT*>(lParam));
        return 0;
    case WM_DESTROY:
        window_destroyed(window);
        return 0;
    case WM_SIZE:
        // A minimized window has no useful client size; taking it would spoil the ranges and page
        // steps.
        if (!IsIconic(window)) size_changed(window, LOWORD(lParam), HIWORD(lParam));
        return 0;
    case WM_SETFOCUS:
        focus_gained(window);
        return 0;
    case WM_PAINT:
        paint_window_image(window);
        return 0;
    // Acting on the release gives one step for each press, as a key held down repeats only its
    // key-down message.
    case WM_KEYUP:
        key_released(window, wParam);
        return 0;
    case WM_COMMAND:
        command(window, wParam);
        return 0;
    case WM_TIMER:
        slide_show_tick(window);
        return 0;
    case WM_HSCROLL:
        // The scroll code is the whole of wParam, and the thumb position comes in the low word of
        // lParam.
        scroll(window, SB_HORZ, wParam, LOWORD(lParam));
        return 0;
    case WM_VSCROLL:
        scroll(window, SB_VERT, wParam, LOWORD(lParam));
        return 0;
    case WM_DROPFILES:
        files_dropped(window, reinterpret_cast<HDROP>(wParam));
        return 0;
    case WM_PALETTECHANGED:
        palette_changed(window, reinterpret_cast<HWND>(wParam));
        return 0;
    default:
        return DefWindowProc(window, message, wParam, lParam);
    }
}
