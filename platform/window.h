// The window layer the viewer is written against: windows with a window
// procedure, messages, menus, scroll bars, painting of packed 8-bit bitmaps
// through a logical palette, timers, modal dialogs built from templates,
// message boxes, the file-open dialog, dropped files and help.
//
// The calls keep the names, arguments and behaviour that a program written
// for a 16-bit windowing system relies on, so the viewer reads as such a
// program does. Numbers that the viewer's resources and tables fix (command
// and control ids, IDOK/IDCANCEL, scroll codes, the virtual keys it tests)
// have their given values; every other message, flag and style number is our
// own, since nothing outside this program sees them.
//
// No toolkit header is included here: platform/qt holds the implementation.
#pragma once
#include <cstdint>
#include "platform/handles.h"

// ---------------------------------------------------------------------------
// Handles and basic types

struct MenuRecord;
struct DeviceContext;
struct GdiObject;
struct IconRecord;
struct CursorRecord;
struct DropRecord;

using HINSTANCE = uint16_t;          // 0 = none; the running program is 1
using HMENU = MenuRecord*;
using HDC = DeviceContext*;
using HGDIOBJ = GdiObject*;
using HPALETTE = GdiObject*;
using HICON = IconRecord*;
using HCURSOR = CursorRecord*;
using HDROP = DropRecord*;
using HBRUSH = uintptr_t;            // only COLOR_xxx + 1 is used

using WPARAM = uintptr_t;            // wide enough for a handle (HDROP, HWND)
using LPARAM = intptr_t;
using LRESULT = intptr_t;

using WindowProcedure = LRESULT (*)(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);
// Dialog procedures answer TRUE (1) for what they handle, FALSE (0) otherwise.
using DLGPROC = int16_t (*)(HWND dialog, uint32_t message, WPARAM wParam, LPARAM lParam);

constexpr uint16_t LOWORD(uintptr_t value) { return static_cast<uint16_t>(value & 0xFFFF); }
constexpr uint16_t HIWORD(uintptr_t value) { return static_cast<uint16_t>((value >> 16) & 0xFFFF); }
constexpr LPARAM MAKELPARAM(uint16_t low, uint16_t high) {
    return static_cast<LPARAM>(static_cast<uint32_t>(low) | (static_cast<uint32_t>(high) << 16));
}

struct POINT { int32_t x, y; };
struct RECT { int32_t left, top, right, bottom; };

struct MSG {
    HWND hwnd;
    uint32_t message;
    WPARAM wParam;
    LPARAM lParam;
};

// ---------------------------------------------------------------------------
// Messages (our numbering)

constexpr uint32_t WM_NULL = 0;
constexpr uint32_t WM_CREATE = 1;           // lParam: CREATESTRUCT*
constexpr uint32_t WM_DESTROY = 2;
constexpr uint32_t WM_SIZE = 3;             // wParam: SIZE_xxx; lParam: client width, height
constexpr uint32_t WM_SETFOCUS = 4;
constexpr uint32_t WM_PAINT = 5;
constexpr uint32_t WM_CLOSE = 6;
constexpr uint32_t WM_QUIT = 7;
constexpr uint32_t WM_KEYUP = 8;            // wParam: virtual key
constexpr uint32_t WM_INITDIALOG = 9;
constexpr uint32_t WM_COMMAND = 10;         // wParam: command or control id
constexpr uint32_t WM_SYSCOMMAND = 11;      // wParam: SC_xxx
constexpr uint32_t WM_TIMER = 12;           // wParam: timer id
constexpr uint32_t WM_HSCROLL = 13;         // wParam: SB_ code; LOWORD(lParam): thumb position
constexpr uint32_t WM_VSCROLL = 14;
constexpr uint32_t WM_DROPFILES = 15;       // wParam: HDROP
constexpr uint32_t WM_PALETTECHANGED = 16;  // wParam: the window that realised a palette

constexpr WPARAM SIZE_RESTORED = 0;
constexpr WPARAM SIZE_MINIMIZED = 1;
constexpr WPARAM SIZE_MAXIMIZED = 2;

constexpr WPARAM SC_CLOSE = 0xF100;

// Scroll codes (given values). In a dialog, WM_HSCROLL comes from the scroll
// bar control; its window is found with GetDlgItem, since a handle does not
// fit in the high word of lParam here.
constexpr WPARAM SB_LINEUP = 0, SB_LINELEFT = 0;
constexpr WPARAM SB_LINEDOWN = 1, SB_LINERIGHT = 1;
constexpr WPARAM SB_PAGEUP = 2, SB_PAGELEFT = 2;
constexpr WPARAM SB_PAGEDOWN = 3, SB_PAGERIGHT = 3;
constexpr WPARAM SB_THUMBPOSITION = 4;
constexpr WPARAM SB_THUMBTRACK = 5;
constexpr WPARAM SB_TOP = 6;
constexpr WPARAM SB_BOTTOM = 7;
constexpr WPARAM SB_ENDSCROLL = 8;

constexpr int SB_HORZ = 0;
constexpr int SB_VERT = 1;
constexpr int SB_CTL = 2;

// Virtual keys. 8, 33, 37 and 38 are given; the rest only need to differ.
constexpr WPARAM VK_BACK = 8;
constexpr WPARAM VK_TAB = 9;
constexpr WPARAM VK_RETURN = 13;
constexpr WPARAM VK_SHIFT = 16;
constexpr WPARAM VK_CONTROL = 17;
constexpr WPARAM VK_ESCAPE = 27;
constexpr WPARAM VK_SPACE = 32;
constexpr WPARAM VK_PRIOR = 33;
constexpr WPARAM VK_NEXT = 34;
constexpr WPARAM VK_END = 35;
constexpr WPARAM VK_HOME = 36;
constexpr WPARAM VK_LEFT = 37;
constexpr WPARAM VK_UP = 38;
constexpr WPARAM VK_RIGHT = 39;
constexpr WPARAM VK_DOWN = 40;
constexpr WPARAM VK_INSERT = 45;
constexpr WPARAM VK_DELETE = 46;
// '0'-'9' and 'A'-'Z' are their characters.
constexpr WPARAM VK_F1 = 112;               // F1-F24 follow
constexpr WPARAM VK_OTHER = 0xFE;           // any key without a code of its own

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

// ---------------------------------------------------------------------------
// Styles and flags (our numbering)

constexpr uint32_t CS_VREDRAW = 0x0001;
constexpr uint32_t CS_HREDRAW = 0x0002;

constexpr uint32_t WS_POPUP = 0x80000000u;
constexpr uint32_t WS_CAPTION = 0x00C00000u;
constexpr uint32_t WS_DLGFRAME = 0x00400000u;
constexpr uint32_t WS_SYSMENU = 0x00080000u;
constexpr uint32_t WS_THICKFRAME = 0x00040000u;
constexpr uint32_t WS_GROUP = 0x00020000u;
constexpr uint32_t WS_TABSTOP = 0x00010000u;
constexpr uint32_t WS_MINIMIZEBOX = 0x00004000u;
constexpr uint32_t WS_MAXIMIZEBOX = 0x00002000u;
constexpr uint32_t WS_OVERLAPPEDWINDOW = WS_CAPTION | WS_SYSMENU | WS_THICKFRAME |
                                         WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
constexpr uint32_t DS_MODALFRAME = 0x0080;

constexpr uint32_t SS_LEFT = 0x0000;
constexpr uint32_t SS_CENTER = 0x0001;
constexpr uint32_t SS_RIGHT = 0x0002;
constexpr uint32_t SS_ICON = 0x0003;
constexpr uint32_t BS_PUSHBUTTON = 0x0000;
constexpr uint32_t SBS_HORZ = 0x0000;

constexpr HBRUSH COLOR_WINDOW = 5;

constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_SHOW = 5;
constexpr int SW_RESTORE = 9;

constexpr uint16_t MF_BYCOMMAND = 0x0000;
constexpr uint16_t MF_BYPOSITION = 0x0400;
constexpr uint16_t MF_ENABLED = 0x0000;
constexpr uint16_t MF_GRAYED = 0x0001;
constexpr uint16_t MF_DISABLED = 0x0002;
constexpr uint16_t MF_UNCHECKED = 0x0000;
constexpr uint16_t MF_CHECKED = 0x0008;
constexpr uint16_t MF_POPUP = 0x0010;
constexpr uint16_t MF_SEPARATOR = 0x0800;

constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int SM_CXVSCROLL = 2;
constexpr int SM_CYHSCROLL = 3;
constexpr int SM_CYCAPTION = 4;
constexpr int SM_CXFRAME = 5;
constexpr int SM_CYFRAME = 6;
constexpr int SM_CYMENU = 7;

constexpr uint32_t MB_OK = 0x0000;

constexpr uint32_t PM_NOREMOVE = 0x0000;
constexpr uint32_t PM_REMOVE = 0x0001;

constexpr int DEFAULT_PALETTE = 15;
constexpr uint32_t DIB_RGB_COLORS = 0;

constexpr uint32_t HELP_INDEX = 3;
constexpr uint32_t HELP_QUIT = 2;

constexpr uint32_t OFN_ALLOWMULTISELECT = 0x0200;

// ---------------------------------------------------------------------------
// Records passed to and from the calls

struct WNDCLASS {
    uint32_t style;
    WindowProcedure lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    const char* lpszMenuName;        // "#1" names menu resource 1
    const char* lpszClassName;
};

struct CREATESTRUCT {
    void* lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy, cx, y, x;
    uint32_t style;
    const char* lpszName;
    const char* lpszClass;
    uint32_t dwExStyle;
};

struct PAINTSTRUCT {
    HDC hdc;
    bool fErase;
    RECT rcPaint;
};

// A packed device-independent bitmap starts with this 40-byte header, then
// its colour table, then its pixel rows, bottom row first.
struct BITMAPINFOHEADER {
    uint32_t biSize;
    int32_t biWidth;
    int32_t biHeight;
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

struct RGBQUAD { uint8_t rgbBlue, rgbGreen, rgbRed, rgbReserved; };

struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];            // as many as the header says
};

struct PALETTEENTRY { uint8_t peRed, peGreen, peBlue, peFlags; };

struct LOGPALETTE {
    uint16_t palVersion;
    uint16_t palNumEntries;
    PALETTEENTRY palPalEntry[1];     // palNumEntries of them
};

// With OFN_ALLOWMULTISELECT and several files chosen, lpstrFile receives the
// directory, then each file name, each NUL-terminated, and one more NUL; with
// one file, its full path and two NULs. Names are whole: they may hold blanks.
struct OPENFILENAME {
    uint32_t lStructSize;
    HWND hwndOwner;
    HINSTANCE hInstance;
    const char* lpstrFilter;         // pairs of NUL-terminated texts, then a NUL
    char* lpstrCustomFilter;
    uint32_t nMaxCustFilter;
    uint32_t nFilterIndex;
    char* lpstrFile;
    uint32_t nMaxFile;
    char* lpstrFileTitle;
    uint32_t nMaxFileTitle;
    const char* lpstrInitialDir;
    const char* lpstrTitle;
    uint32_t Flags;
    uint16_t nFileOffset;
    uint16_t nFileExtension;
    const char* lpstrDefExt;
};

// ---------------------------------------------------------------------------
// Resources, kept as data by the program and handed to the layer once

struct MenuItemResource {
    const char* text;                // nullptr: a separator
    uint16_t id;
};
struct MenuPopupResource {
    const char* text;
    const MenuItemResource* items;
    int item_count;
};
struct MenuResource {
    const char* name;                // "#1" for menu 1
    const MenuPopupResource* popups;
    int popup_count;
};

enum class ControlClass : uint8_t { Static, Button, ScrollBar };

// Positions and sizes in dialog units: a quarter of the dialog font's
// average character width, an eighth of its height.
struct DialogItemTemplate {
    ControlClass control;
    int16_t id;                      // -1: no id
    const char* text;                // for SS_ICON, the icon's name
    int16_t x, y, cx, cy;
    uint32_t style;
};
struct DialogTemplate {
    const char* name;
    uint32_t style;
    int16_t x, y, cx, cy;            // position relative to the owner's client area
    const char* caption;
    const DialogItemTemplate* items;
    int item_count;
};

struct IconResource {
    const char* name;
    const char* const* xpm;          // XPM lines
};
struct CursorResource {
    const char* name;
    int16_t width, height, hot_x, hot_y;
    const unsigned char* bits;       // XBM rows, least significant bit first; 1 = black
    const unsigned char* mask;       // 1 = shown
};

struct ProgramResources {
    const MenuResource* menus;
    int menu_count;
    const DialogTemplate* dialogs;
    int dialog_count;
    const IconResource* icons;
    int icon_count;
    const CursorResource* cursors;
    int cursor_count;
};

// Resource names match without regard to case.
void use_program_resources(const ProgramResources* program);

// ---------------------------------------------------------------------------
// Start-up: makes the toolkit's application object from the command line
// (taking out the toolkit's own options) and gives the instance handle.
HINSTANCE platform_start(int& argc, char** argv);

// ---------------------------------------------------------------------------
// Windows and messages

uint16_t RegisterClass(const WNDCLASS* window_class);   // 0 when the name is taken
HWND CreateWindowEx(uint32_t ex_style, const char* class_name, const char* title,
                    uint32_t style, int x, int y, int width, int height, HWND parent,
                    HMENU menu, HINSTANCE instance, void* param);
bool DestroyWindow(HWND window);
// A live main window of that class (and title, unless nullptr).
HWND FindWindow(const char* class_name, const char* title);
bool IsWindow(HWND window);
bool ShowWindow(HWND window, int show_state);
void UpdateWindow(HWND window);
void SetWindowText(HWND window, const char* text);
int GetWindowText(HWND window, char* text, int size);
bool MoveWindow(HWND window, int x, int y, int width, int height, bool repaint);
bool GetWindowRect(HWND window, RECT* rect);
bool GetClientRect(HWND window, RECT* rect);
bool IsIconic(HWND window);
bool InvalidateRect(HWND window, const RECT* rect, bool erase);
int GetSystemMetrics(int index);

LRESULT SendMessage(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);
LRESULT DefWindowProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exit_code);
// Waits, delivering every event to its window procedure, until a quit has
// been asked for; then gives 0. A quit asked for inside a pump is kept.
int GetMessage(MSG* message, HWND window, uint32_t first, uint32_t last);
// Delivers what is pending; true when anything was. Never takes the quit.
bool PeekMessage(MSG* message, HWND window, uint32_t first, uint32_t last, uint32_t remove);
bool TranslateMessage(const MSG* message);
LRESULT DispatchMessage(const MSG* message);

uintptr_t SetTimer(HWND window, uintptr_t id, uint32_t milliseconds, void* callback);
bool KillTimer(HWND window, uintptr_t id);

// ---------------------------------------------------------------------------
// Menus

HMENU GetMenu(HWND window);
HMENU GetSystemMenu(HWND window, bool revert);
// Both give the item's previous state, or -1 when there is no such item.
int EnableMenuItem(HMENU menu, unsigned item, unsigned flags);
int CheckMenuItem(HMENU menu, unsigned item, unsigned flags);
int GetMenuState(HMENU menu, unsigned item, unsigned flags);
bool DrawMenuBar(HWND window);

// ---------------------------------------------------------------------------
// Scroll bars: a window's bars show while their range is not empty.

int SetScrollRange(HWND window, int bar, int minimum, int maximum, bool redraw);
int SetScrollPos(HWND window, int bar, int position, bool redraw);   // gives the old one
int GetScrollPos(HWND window, int bar);
bool GetScrollRange(HWND window, int bar, int* minimum, int* maximum);
bool ScrollWindow(HWND window, int dx, int dy, const RECT* scroll, const RECT* clip);

// ---------------------------------------------------------------------------
// Painting

HDC BeginPaint(HWND window, PAINTSTRUCT* paint);
bool EndPaint(HWND window, const PAINTSTRUCT* paint);
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);
HPALETTE CreatePalette(const LOGPALETTE* palette);
HPALETTE SelectPalette(HDC dc, HPALETTE palette, bool background);
unsigned RealizePalette(HDC dc);
bool DeleteObject(HGDIOBJ object);
HGDIOBJ GetStockObject(int object);
// Draws an 8-bit bottom-up bitmap with its own colour table.
int SetDIBitsToDevice(HDC dc, int x, int y, unsigned width, unsigned height, int source_x,
                      int source_y, unsigned first_scan, unsigned scan_count, const void* bits,
                      const BITMAPINFO* info, uint32_t colour_use);

// ---------------------------------------------------------------------------
// Dialogs and boxes

int DialogBox(HINSTANCE instance, const char* template_name, HWND owner, DLGPROC procedure);
bool EndDialog(HWND dialog, int result);
HWND GetDlgItem(HWND dialog, int id);
bool SetDlgItemInt(HWND dialog, int id, int value, bool is_signed);
int MessageBox(HWND owner, const char* text, const char* caption, uint32_t type);
bool GetOpenFileName(OPENFILENAME* request);
DLGPROC MakeProcInstance(DLGPROC procedure, HINSTANCE instance);   // the procedure itself

// Tests: called with each modal window (message box, dialog, file-open dialog)
// once it is on screen and taking input. The hook must end it (press a button,
// send a key, call EndDialog) or the modal loop goes on.
using ModalHook = void (*)(HWND modal);
void set_modal_hook(ModalHook hook);

// ---------------------------------------------------------------------------
// Shell, help and the rest

void DragAcceptFiles(HWND window, bool accept);
// With index 0xFFFF or above gives the number of files; otherwise copies file
// index into buffer (cut to size − 1 characters) and gives its length.
uint32_t DragQueryFile(HDROP drop, uint32_t index, char* buffer, uint32_t size);
void DragFinish(HDROP drop);

// The help file is our own document, built into the program under the same
// base name; HELP_INDEX shows its contents page in a help window, HELP_QUIT
// closes that window.
bool WinHelp(HWND window, const char* help_file, uint32_t command, uintptr_t data);

HICON LoadIcon(HINSTANCE instance, const char* name);
HCURSOR LoadCursor(HINSTANCE instance, const char* name);

char* lstrcpyn(char* destination, const char* source, int size);
