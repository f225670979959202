// For tests that drive the window layer: the Qt widget behind a handle, so a
// test can read what a modal window shows and press its buttons.
#pragma once
#include <QWidget>

#include "platform/qt/records.h"

inline QWidget* widget_of(HWND window) {
    WindowRecord* record = live(window);
    return record ? record->widget.data() : nullptr;
}

// The client area of a main window, where the picture is painted.
inline QWidget* client_of(HWND window) { return client_area(window); }

// True while GetMessage waits in its loop (start-up is over).
inline bool in_message_loop() { return message_loop_running(); }
