// What stands behind the handles of platform/window.h, and the widgets that
// turn Qt's events into window-procedure calls. Internal to platform/qt.
//
// Window records are never freed: a handle the program still holds after the
// window was destroyed stays safe to pass (the calls then do nothing), which
// matters because the decoder keeps its window handle across the message pump.
#pragma once
#include <QCursor>
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/window.h"

class QMenuBar;
class QMenu;
class QAction;
class QScrollBar;
class QTimer;
class QPainter;
class QDialog;

enum class WindowKind { Main, Dialog, Control, Box };

struct ScrollRange {
    int minimum = 0;
    int maximum = 0;
    int position = 0;
};

struct WindowRecord {
    WindowKind kind = WindowKind::Main;
    bool alive = true;
    QPointer<QWidget> widget;        // the top-level window, or the control
    WindowProcedure procedure = nullptr;
    DLGPROC dialog_procedure = nullptr;
    HWND parent = nullptr;
    int id = -1;                     // dialog controls
    std::vector<HWND> children;
    HMENU menu = nullptr;
    HMENU system_menu = nullptr;
    ScrollRange bars[2];             // SB_HORZ, SB_VERT
    ScrollRange control_bar;         // SB_CTL
    std::string class_name;
    uint32_t class_style = 0;
    bool erase_pending = true;
    bool accept_drops = false;
    bool dialog_ended = false;
    int dialog_result = 0;
    std::map<uintptr_t, QTimer*> timers;
    QPainter* painter = nullptr;     // set while a paint event runs
    std::set<int> keys_down;         // pressed while this window had the keyboard
    int wheel_rest[2] = {0, 0};      // wheel turns short of a notch, per bar
    int size_messages = 0;           // WM_SIZE calls under way
};

struct MenuItem {
    uint16_t id = 0;
    unsigned flags = 0;              // MF_GRAYED, MF_CHECKED, MF_POPUP, MF_SEPARATOR
    QAction* action = nullptr;       // none in the system menu
    MenuRecord* submenu = nullptr;
};

struct MenuRecord {
    HWND owner = nullptr;
    std::vector<MenuItem> items;
};

struct GdiObject {
    bool stock = false;
    std::vector<PALETTEENTRY> entries;
};

struct DeviceContext {
    HWND window = nullptr;
    QPainter* painter = nullptr;     // none outside a paint event: nothing is drawn
    HPALETTE palette = nullptr;
};

struct IconRecord { QPixmap pixmap; };
struct CursorRecord { QCursor cursor; };
struct DropRecord { std::vector<std::string> paths; };

// --- shared between the files of platform/qt

WindowRecord* live(HWND window);             // nullptr for 0 or a destroyed window
HWND new_record(WindowKind kind);
LRESULT deliver(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);
void destroy_timers(WindowRecord* record);
bool message_loop_running();
void call_modal_hook_when_shown(QWidget* modal, HWND handle);
// Activates the window and puts the keyboard in its client area.
void give_keyboard_to(HWND window);

// Before the application object is made: Qt's scaling off, the desktop's
// scale kept for the fonts (screen_pixels.cpp).
void keep_screen_pixels();

MenuRecord* build_menu_bar(HWND owner, const char* resource_name, QMenuBar* bar);
MenuRecord* build_system_menu(HWND owner);
bool close_allowed(HWND window);

const ProgramResources* program_resources();
bool same_name(const char* a, const char* b);   // resource and class names: any case

int dialog_base_width(const QFont& font);
int dialog_base_height(const QFont& font);

QWidget* client_area(HWND window);         // a main window's client, else the widget

void paint_window(HWND window, QPainter& painter, const QRect& area);
QColor window_background();

// Delivers a scroll bar's actions as WM_HSCROLL/WM_VSCROLL to target; the
// program, not the bar, decides where the thumb goes.
void connect_scroll_bar(QScrollBar* bar, HWND target, uint32_t message, ScrollRange* range);

void open_drop_target(QWidget* widget);
