// Helpers for the checks that run on a real X server (xvfb_check.sh), with a
// window manager or without: what the X server itself says of a window (its
// client window and the frame drawn around it), the desktop's work area, the
// tools that act as a user does (xdotool, wmctrl), waits that end as soon as
// what they wait for has happened, and the idle check.
//
// The frame is read from the window tree, not from the frame extents a
// window manager may publish: the top-level window that holds our client
// window is the frame on every reparenting window manager (twm publishes no
// extents), and without one it is the client window itself.
#pragma once
#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>
#include <functional>
#include <string>

#include "platform/window.h"

// The window manager the run is under ("" without one), and the scale of the
// desktop the script set up (1 unless told).
std::string window_manager();
// A tiling window manager (i3) places and sizes windows itself.
bool tiling_window_manager();
double expected_scale();
// Whether the window manager lists this hint in _NET_SUPPORTED.
bool window_manager_supports(const char* hint);

// Lets the event loop run, as the viewer's does while nothing happens.
void wait_in_loop(int milliseconds);
// Runs the loop until done() holds or the time is up; gives done().
bool wait_until(const std::function<bool()>& done, int milliseconds = 2000);

QString run(const QString& program, const QStringList& arguments);
// Acts as the user through the X server, then lets the events come in.
void xdotool(const QStringList& arguments);

struct XWindow {
    QRect client;   // the client window, on the screen
    QRect frame;    // what is drawn around it, border included
};
XWindow x_window(unsigned long window_id);
XWindow x_window(HWND window);
unsigned long x_id(HWND window);
QRect work_area();     // _NET_WORKAREA where published, else the screen

// Asks for the window to be closed as the desktop's close button does: the
// window manager's close where it has one, else the protocol's own message.
void ask_to_close(unsigned long window_id);

// The screen as the X server holds it, in its own pixels.
QImage screen_image();
void save_screen(const char* name);

bool bar_shown(HWND window, Qt::Orientation orientation);
// The scroll state agrees with the client area it settled at.
void expect_settled(HWND window);
// While nothing happens, the viewer neither lays out nor works.
void expect_idle(HWND window, int milliseconds = 1000);
