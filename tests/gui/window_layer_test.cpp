// The window layer on its own: the pump, the kept quit, the close button,
// scroll bars that come and go with their ranges, and painting a bitmap.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>
#include <QTimer>
#include <vector>

#include "platform/memory.h"
#include "platform/qt/test_support.h"
#include "tests/gui/gui_support.h"

namespace {

std::vector<uint32_t> messages;

LRESULT recording_procedure(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
    messages.push_back(message);
    if (message == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProc(window, message, wParam, lParam);
}

HWND make_window() {
    static bool registered = false;
    if (!registered) {
        WNDCLASS c{};
        c.style = CS_HREDRAW | CS_VREDRAW;
        c.lpfnWndProc = recording_procedure;
        c.lpszClassName = "layer test";
        RegisterClass(&c);
        registered = true;
    }
    messages.clear();
    HWND window = CreateWindowEx(0, "layer test", "test", WS_OVERLAPPEDWINDOW, 10, 10, 400, 300,
                                 nullptr, nullptr, 1, nullptr);
    ShowWindow(window, SW_SHOWNORMAL);
    pump_events(20);
    return window;
}

bool contains(uint32_t message) {
    for (uint32_t m : messages)
        if (m == message) return true;
    return false;
}

}  // namespace

TEST(WindowLayer, CreateDeliversCreateFirstThenSizeOnShowing) {
    HWND window = make_window();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.front(), WM_CREATE);
    EXPECT_TRUE(contains(WM_SIZE));
    DestroyWindow(window);
    MSG m;
    EXPECT_EQ(GetMessage(&m, nullptr, 0, 0), 0);
}

TEST(WindowLayer, PeekMessageSaysWhetherAnythingWasPending) {
    HWND window = make_window();
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {}
    EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    SetTimer(window, 7, 0, nullptr);
    pump_events(5);
    messages.clear();
    bool any = false;
    for (int i = 0; i < 5 && !contains(WM_TIMER); ++i) any |= PeekMessage(&m, nullptr, 0, 0, PM_REMOVE);
    EXPECT_TRUE(any);
    EXPECT_TRUE(contains(WM_TIMER));
    KillTimer(window, 7);
    DestroyWindow(window);
    GetMessage(&m, nullptr, 0, 0);
}

TEST(WindowLayer, AQuitAskedForInsideAPumpIsKept) {
    HWND window = make_window();
    QTimer::singleShot(0, [] { PostQuitMessage(0); });
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {}
    // GetMessage does not wait: it gives 0 at once.
    EXPECT_EQ(GetMessage(&m, nullptr, 0, 0), 0);
    EXPECT_EQ(m.message, WM_QUIT);
    DestroyWindow(window);
    GetMessage(&m, nullptr, 0, 0);
}

TEST(WindowLayer, TheCloseButtonIsHeardOnlyWhileCloseIsEnabled) {
    HWND window = make_window();
    EnableMenuItem(GetSystemMenu(window, false), static_cast<unsigned>(SC_CLOSE), MF_GRAYED);
    widget_of(window)->close();
    EXPECT_TRUE(IsWindow(window));
    EnableMenuItem(GetSystemMenu(window, false), static_cast<unsigned>(SC_CLOSE), MF_ENABLED);
    widget_of(window)->close();
    EXPECT_FALSE(IsWindow(window));
    EXPECT_TRUE(contains(WM_DESTROY));
    // Calls on the destroyed window's handle are harmless.
    SetWindowText(window, "gone");
    EXPECT_EQ(GetMenu(window), nullptr);
    MSG m;
    EXPECT_EQ(GetMessage(&m, nullptr, 0, 0), 0);
}

TEST(WindowLayer, ScrollBarsShowWhileTheirRangeIsNotEmpty) {
    HWND window = make_window();
    auto bars = widget_of(window)->findChildren<QScrollBar*>();
    ASSERT_EQ(bars.size(), 2);
    RECT before{};
    GetClientRect(window, &before);
    SetScrollRange(window, SB_VERT, 0, 50, false);
    EXPECT_EQ(SetScrollPos(window, SB_VERT, 80, true), 0);
    EXPECT_EQ(GetScrollPos(window, SB_VERT), 50);     // kept inside the range
    pump_events(20);
    RECT during{};
    GetClientRect(window, &during);
    EXPECT_EQ(during.right, before.right - GetSystemMetrics(SM_CXVSCROLL));
    EXPECT_EQ(during.bottom, before.bottom);
    messages.clear();
    SetScrollRange(window, SB_VERT, 0, 0, false);
    pump_events(20);
    RECT after{};
    GetClientRect(window, &after);
    EXPECT_EQ(after.right, before.right);
    EXPECT_TRUE(contains(WM_SIZE));
    DestroyWindow(window);
    MSG m;
    GetMessage(&m, nullptr, 0, 0);
}

TEST(WindowLayer, DroppedFileQueriesCutToTheBuffer) {
    auto* drop = new DropRecord{{"/a/long/path.jpg", "/b.jpg"}};
    EXPECT_EQ(DragQueryFile(drop, 0xFFFF, nullptr, 0), 2u);
    char small[6];
    EXPECT_EQ(DragQueryFile(drop, 0, small, sizeof small), 5u);
    EXPECT_STREQ(small, "/a/lo");
    EXPECT_EQ(DragQueryFile(drop, 2, small, sizeof small), 0u);
    DragFinish(drop);
}
