// The window layer on its own: the pump, the kept quit, the close button,
// scroll bars that come and go with their ranges and settle, the window
// rectangle with its frame, keys, the wheel, and painting a bitmap.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QUrl>
#include <QMimeData>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>
#include <algorithm>
#include <functional>
#include <vector>

#include "platform/memory.h"
#include "platform/qt/test_support.h"
#include "tests/gui/gui_support.h"

namespace {

// Every message the window procedure has received since the last clear, in order. contains and
// count search it, so a test clears it just before the action it wants to watch.
std::vector<uint32_t> messages;
struct Seen { uint32_t message; WPARAM wParam; };
std::vector<Seen> seen;        // keys and scrolls, with their wParam

// When set, WM_SIZE sets the ranges a picture of this size needs, as the
// viewer does.
QSize content;

// Notes each message before acting on it, so the log keeps the order of arrival even when handling
// one message brings another. Everything then goes on to DefWindowProc, which gives the tests the
// layer's default behaviour.
LRESULT recording_procedure(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
    messages.push_back(message);
    if (message == WM_KEYUP || message == WM_HSCROLL || message == WM_VSCROLL)
        seen.push_back({message, wParam});
    // lParam holds the client width in its low word and the height in its high word. For a content
    // 480 wide, a client of 470 gives the range 0 to 10 and one of 600 gives 0 to 0. Changing a
    // range can show or hide a bar, which changes the client area and brings WM_SIZE again.
    if (message == WM_SIZE && !content.isEmpty()) {
        SetScrollRange(window, SB_VERT, 0, std::max(0, content.height() - HIWORD(lParam)), false);
        SetScrollRange(window, SB_HORZ, 0, std::max(0, content.width() - LOWORD(lParam)), false);
    }
    // Each destroyed window therefore leaves a quit behind. A test must fetch it with GetMessage
    // before it ends, or the next test would find it.
    if (message == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProc(window, message, wParam, lParam);
}

// Makes and shows a window of the test class. The class is registered just once per process, since
// all tests share its name.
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
    // The logs are emptied before the window is created, because WM_CREATE arrives during creation
    // and one test expects it as the first entry. content is emptied too, so that a size left by
    // another test sets no ranges.
    messages.clear();
    seen.clear();
    content = QSize();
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

int count(uint32_t message) { return static_cast<int>(std::count(messages.begin(), messages.end(), message)); }

// Destroys the window and takes out the quit that its WM_DESTROY posted, so that the next test
// starts without one.
void close_window(HWND window) {
    DestroyWindow(window);
    MSG m;
    GetMessage(&m, nullptr, 0, 0);
}

// Moves the window so that its client area, without bars, has this size.
void size_client_to(HWND window, int width, int height) {
    // Adds the frame on both sides and the caption, but no menu, as the test window has none. A
    // bar that appears later takes its thickness from the client area and does not make the window
    // larger.
    MoveWindow(window, 10, 10, width + 2 * GetSystemMetrics(SM_CXFRAME),
               height + GetSystemMetrics(SM_CYCAPTION) + 2 * GetSystemMetrics(SM_CYFRAME), true);
}

// The event is handled before sendEvent returns, so the caller can look at the log at once without
// pumping. repeat marks the events a keyboard produces while a key is held down.
void send_key(QWidget* to, QEvent::Type type, int key, bool repeat = false) {
    QKeyEvent event(type, key, Qt::NoModifier, QString(), repeat);
    QApplication::sendEvent(to, &event);
}

// A notch is 120 in angle; negative y turns the wheel down and positive x to the left. The event
// goes straight to the widget given, wherever the real pointer is.
void turn_wheel(QWidget* over, QPoint angle, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWheelEvent event(QPointF(5, 5), over->mapToGlobal(QPointF(5, 5)), QPoint(), angle,
                      Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(over, &event);
}

}  // namespace

TEST(WindowLayer, CreateDeliversCreateFirstThenSizeOnShowing) {
    HWND window = make_window();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.front(), WM_CREATE);
    EXPECT_TRUE(contains(WM_SIZE));
    DestroyWindow(window);
    MSG m;
    // GetMessage returns 0 for the quit message alone, so this proves that destroying the window
    // posted it, and takes it out as well.
    EXPECT_EQ(GetMessage(&m, nullptr, 0, 0), 0);
}

TEST(WindowLayer, PeekMessageSaysWhetherAnythingWasPending) {
    HWND window = make_window();
    MSG m;
    // Empties the queue first, so that the false expected next means an idle queue and does not
    // depend on what creating the window left behind.
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {}
    EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    SetTimer(window, 7, 0, nullptr);
    pump_events(5);
    // Cleared after the pump, so a WM_TIMER found below must have been delivered by PeekMessage
    // itself. The timer keeps firing until it is killed, so there is another one to come.
    messages.clear();
    bool any = false;
    // Five tries at most: a timer that never comes makes the test fail and not hang. any stays
    // true once a single call has reported something.
    for (int i = 0; i < 5 && !contains(WM_TIMER); ++i) any |= PeekMessage(&m, nullptr, 0, 0, PM_REMOVE);
    EXPECT_TRUE(any);
    EXPECT_TRUE(contains(WM_TIMER));
    KillTimer(window, 7);
    DestroyWindow(window);
    GetMessage(&m, nullptr, 0, 0);
}

TEST(WindowLayer, AQuitAskedForInsideAPumpIsKept) {
    HWND window = make_window();
    // The quit is posted from inside the PeekMessage loop below, as a menu command handled during
    // a long decode might do.
    QTimer::singleShot(0, [] { PostQuitMessage(0); });
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {}
    // GetMessage does not wait: it gives 0 at once.
    EXPECT_EQ(GetMessage(&m, nullptr, 0, 0), 0);
    EXPECT_EQ(m.message, WM_QUIT);
    DestroyWindow(window);
    // Destroying the window has posted a second quit after the one checked above, and it has to be
    // taken out as well.
    GetMessage(&m, nullptr, 0, 0);
}

// The desktop's close button is the system menu's Close while that is
// enabled; while it is grayed, a close from outside, which is never lost.
TEST(WindowLayer, TheCloseButtonClosesAsCloseWhileEnabledAndAsFromOutsideWhileGrayed) {
    for (bool grayed : {false, true}) {
        SCOPED_TRACE(grayed ? "grayed" : "enabled");
        HWND window = make_window();
        EnableMenuItem(GetSystemMenu(window, false), static_cast<unsigned>(SC_CLOSE),
                       grayed ? MF_GRAYED : MF_ENABLED);
        // Cleared after the menu item is set, so the log holds just what the close itself brings.
        messages.clear();
        widget_of(window)->close();
        EXPECT_FALSE(IsWindow(window));
        // While Close is enabled, the click goes through WM_SYSCOMMAND as the menu item would;
        // while it is grayed, that step is left out. WM_CLOSE and WM_DESTROY follow either way.
        EXPECT_EQ(contains(WM_SYSCOMMAND), !grayed);
        EXPECT_TRUE(contains(WM_CLOSE));
        EXPECT_TRUE(contains(WM_DESTROY));
        // Calls on the destroyed window's handle are harmless.
        SetWindowText(window, "gone");
        EXPECT_EQ(GetMenu(window), nullptr);
        MSG m;
        EXPECT_EQ(GetMessage(&m, nullptr, 0, 0), 0);
    }
}

TEST(WindowLayer, ScrollBarsShowWhileTheirRangeIsNotEmpty) {
    HWND window = make_window();
    auto bars = widget_of(window)->findChildren<QScrollBar*>();
    // Both bars exist as widgets from the start, even while they are hidden, so their number says
    // nothing about what is shown.
    ASSERT_EQ(bars.size(), 2);
    RECT before{};
    GetClientRect(window, &before);
    SetScrollRange(window, SB_VERT, 0, 50, false);
    // SetScrollPos returns the position before the call, here 0, and not the new one. The 80 asked
    // for lies outside 0 to 50, so 50 is stored.
    EXPECT_EQ(SetScrollPos(window, SB_VERT, 80, true), 0);
    EXPECT_EQ(GetScrollPos(window, SB_VERT), 50);     // kept inside the range
    pump_events(20);
    RECT during{};
    GetClientRect(window, &during);
    // A vertical bar takes its width from the client area and leaves the height alone.
    EXPECT_EQ(during.right, before.right - GetSystemMetrics(SM_CXVSCROLL));
    EXPECT_EQ(during.bottom, before.bottom);
    // Cleared here so that the WM_SIZE looked for below can come just from the bar going away.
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
    // The index 0xFFFF asks for the number of files and needs no buffer.
    EXPECT_EQ(DragQueryFile(drop, 0xFFFF, nullptr, 0), 2u);
    char small[6];
    // Six bytes hold five characters and the closing zero, so "/a/long/path.jpg" becomes "/a/lo"
    // and the result counts the 5 without the zero. Index 2 is past the two names and gives 0.
    EXPECT_EQ(DragQueryFile(drop, 0, small, sizeof small), 5u);
    EXPECT_STREQ(small, "/a/lo");
    EXPECT_EQ(DragQueryFile(drop, 2, small, sizeof small), 0u);
    // DragFinish releases the record made with new above, so drop must not be used or deleted
    // afterwards.
    DragFinish(drop);
}

// A source that offers a move as well (file managers offer copy, move and
// link, proposing move) gets a copy back, so it never deletes the file; one
// that offers no copy is refused.
TEST(WindowLayer, FilesAreDroppedAsACopyOrNotAtAll) {
    HWND window = make_window();
    DragAcceptFiles(window, true);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile("/tmp/picture.jpg")});
    struct Case { const char* name; Qt::DropActions offered; Qt::DropAction proposed; bool taken; };
    // What the source allows, what it proposes, and whether the window may take it. Whether a copy
    // is on offer decides, not the proposal: the first row proposes a move and is still taken.
    const Case cases[] = {
        {"copy, move and link", Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::MoveAction, true},
        {"copy", Qt::CopyAction, Qt::CopyAction, true},
        {"move only", Qt::MoveAction, Qt::MoveAction, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        QDragEnterEvent enter(QPoint(20, 40), c.offered, &data, Qt::LeftButton, Qt::NoModifier);
        // Sets the source's proposal by hand, so the window has to change it to a copy itself. The
        // drop event below is prepared in the same way, as it is a separate event with its own
        // action.
        enter.setDropAction(c.proposed);
        QApplication::sendEvent(client_of(window), &enter);
        EXPECT_EQ(enter.isAccepted(), c.taken);
        QDropEvent drop(QPointF(20, 40), c.offered, &data, Qt::LeftButton, Qt::NoModifier);
        drop.setDropAction(c.proposed);
        QApplication::sendEvent(client_of(window), &drop);
        EXPECT_EQ(drop.isAccepted(), c.taken);
        if (c.taken) {
            // This is the action the source gets back. Were it still a move, a file manager would
            // delete its file after the drop.
            EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
        }
        EXPECT_EQ(contains(WM_DROPFILES), c.taken);
    }
    close_window(window);
}

TEST(WindowLayer, ANewRangeBringsThePositionIntoIt) {
    HWND window = make_window();
    struct Case { int minimum, maximum, position; };
    const Case cases[] = {
        {0, 50, 50},      // shrunk below the position
        {0, 200, 80},     // still inside
        {90, 120, 90},    // moved above it
        {-5, 10, 10},
        {0, 0, 0},        // empty: the bar goes, the position with it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.minimum) + ".." + std::to_string(c.maximum));
        // Every case starts at 80 in a range of 0 to 100. The range has to be set before the
        // position, because 80 would not fit the range the previous case left, for instance -5 to
        // 10.
        SetScrollRange(window, SB_HORZ, 0, 100, false);
        SetScrollPos(window, SB_HORZ, 80, false);
        SetScrollRange(window, SB_HORZ, c.minimum, c.maximum, false);
        EXPECT_EQ(GetScrollPos(window, SB_HORZ), c.position);
        // Setting the position it already has changes nothing, and the old position returned
        // confirms what is stored.
        EXPECT_EQ(SetScrollPos(window, SB_HORZ, c.position, false), c.position);
    }
    close_window(window);
}

TEST(WindowLayer, TheWindowRectangleIsTheFrameTheDesktopDraws) {
    HWND window = make_window();
    QWidget* top = widget_of(window);
    const QMargins frame = top->windowHandle()->frameMargins();
    // The system metrics must add up to the margins the desktop really draws. Sizes worked out
    // from them, as in size_client_to, would otherwise miss by the difference.
    EXPECT_EQ(2 * GetSystemMetrics(SM_CXFRAME), frame.left() + frame.right());
    EXPECT_EQ(GetSystemMetrics(SM_CYCAPTION) + 2 * GetSystemMetrics(SM_CYFRAME),
              frame.top() + frame.bottom());
    for (QRect asked : {QRect(10, 10, 400, 300), QRect(30, 50, 350, 200)}) {
        MoveWindow(window, asked.x(), asked.y(), asked.width(), asked.height(), true);
        pump_events(20);
        RECT r{};
        GetWindowRect(window, &r);
        // A RECT ends one past the last pixel, while a QRect made from two points includes the
        // second. For x 10 and width 400, right is 410 and the last column 409, hence the -1.
        EXPECT_EQ(QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1)), asked);
        EXPECT_EQ(top->frameGeometry(), asked);
    }
    close_window(window);
}

TEST(WindowLayer, ScrollBarsSettleWithTheFewestThePictureNeeds) {
    HWND window = make_window();
    const int bar = GetSystemMetrics(SM_CXVSCROLL);
    // From here on recording_procedure answers each WM_SIZE with the ranges for a picture of this
    // size. This must come after make_window, which clears content.
    content = QSize(480, 360);
    // A size where the picture fits with no bar, but not with either one:
    // showing one asks for the other, and hiding it asks for none.
    const QSize tight(480 + bar / 2, 360 + bar / 2);
    struct Step { const char* name; QSize size; int kick; bool h_bar, v_bar; };
    // The order matters, since each step starts with the bars the one before left. "tall" leaves
    // room beside its vertical bar, so no second one is needed. "tight again" is one pixel higher
    // than the step before, so that the window really changes size.
    const Step steps[] = {
        {"tall", {480 + 2 * bar, 300}, 0, false, true},
        {"tight, from a bar", tight, 0, false, false},
        {"larger", {600, 500}, 0, false, false},
        {"narrow", {470, 500}, 0, true, false},
        {"both", {470, 350}, 0, true, true},
        {"exactly", {480, 360}, 0, false, false},
        // The program shows a bar itself, outside WM_SIZE: the ranges then
        // chase each other, and both bars stay.
        {"tight, kicked", tight, 4, true, true},
        {"tight again", {tight.width(), tight.height() + 1}, 0, false, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        messages.clear();
        size_client_to(window, s.size.width(), s.size.height());
        pump_events(50);
        // A range set from outside while the picture fits: it shows the horizontal bar, which
        // takes away height and so calls for the vertical one.
        if (s.kick) SetScrollRange(window, SB_HORZ, 0, s.kick, false);
        pump_events(100);
        // Bars that go on showing and hiding each other would bring WM_SIZE without end. A handful
        // per step is allowed for settling.
        EXPECT_LE(count(WM_SIZE), 6);
        messages.clear();
        pump_events(50);
        // After a second clear and another pump nothing may arrive, which shows that the layout
        // has come to rest and has not just slowed down.
        EXPECT_EQ(count(WM_SIZE), 0) << "still laying out";
        RECT client{};
        GetClientRect(window, &client);
        int lo = 0, hi = 0;
        GetScrollRange(window, SB_HORZ, &lo, &hi);
        // The ranges must fit the final client area, not a size the window passed through while
        // settling.
        EXPECT_EQ(hi, std::max(0, 480 - client.right));
        EXPECT_EQ(hi > lo, s.h_bar);
        GetScrollRange(window, SB_VERT, &lo, &hi);
        EXPECT_EQ(hi, std::max(0, 360 - client.bottom));
        EXPECT_EQ(hi > lo, s.v_bar);
        // The window keeps the size it was given, so a bar can just take its thickness from the
        // client area: the vertical bar from the width, the horizontal one from the height.
        EXPECT_EQ(client.right, s.size.width() - (s.v_bar ? bar : 0));
        EXPECT_EQ(client.bottom, s.size.height() - (s.h_bar ? bar : 0));
    }
    close_window(window);
}

TEST(WindowLayer, KeyReleasesBecomeVirtualKeysAfterTheirPresses) {
    HWND window = make_window();
    QWidget* client = client_of(window);
    struct Case { int key; WPARAM vk; };
    // Both Return and Enter give VK_RETURN, letters and digits give their character codes, and F12
    // is eleven after F1. Print stands for the keys without a code of their own here, which arrive
    // as VK_OTHER.
    const Case cases[] = {
        {Qt::Key_Backspace, VK_BACK}, {Qt::Key_Tab, VK_TAB},       {Qt::Key_Return, VK_RETURN},
        {Qt::Key_Enter, VK_RETURN},   {Qt::Key_Shift, VK_SHIFT},   {Qt::Key_Control, VK_CONTROL},
        {Qt::Key_Escape, VK_ESCAPE},  {Qt::Key_Space, VK_SPACE},   {Qt::Key_PageUp, VK_PRIOR},
        {Qt::Key_PageDown, VK_NEXT},  {Qt::Key_End, VK_END},       {Qt::Key_Home, VK_HOME},
        {Qt::Key_Left, VK_LEFT},      {Qt::Key_Up, VK_UP},         {Qt::Key_Right, VK_RIGHT},
        {Qt::Key_Down, VK_DOWN},      {Qt::Key_Insert, VK_INSERT}, {Qt::Key_Delete, VK_DELETE},
        {Qt::Key_A, 'A'},             {Qt::Key_Z, 'Z'},            {Qt::Key_0, '0'},
        {Qt::Key_9, '9'},             {Qt::Key_F1, VK_F1},         {Qt::Key_F12, VK_F1 + 11},
        {Qt::Key_Print, VK_OTHER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        seen.clear();
        send_key(client, QEvent::KeyPress, c.key);
        send_key(client, QEvent::KeyRelease, c.key);
        // Exactly one entry is expected for the pair, as the log does not keep presses. The check
        // must stop the test on failure, since seen[0] is read next.
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].message, WM_KEYUP);
        EXPECT_EQ(seen[0].wParam, c.vk);
    }

    // No release without its press here (a menu, a dialog or the help window
    // had it), none for Alt, one for a key held down.
    seen.clear();
    send_key(client, QEvent::KeyRelease, Qt::Key_H);
    send_key(client, QEvent::KeyPress, Qt::Key_Alt);
    send_key(client, QEvent::KeyRelease, Qt::Key_Alt);
    EXPECT_TRUE(seen.empty());
    send_key(client, QEvent::KeyPress, Qt::Key_Space);
    // A held key sends releases and presses marked as repeats, and neither may count. The first
    // real release gives the one message; the second has no press left to match it and gives none.
    send_key(client, QEvent::KeyRelease, Qt::Key_Space, true);
    send_key(client, QEvent::KeyPress, Qt::Key_Space, true);
    send_key(client, QEvent::KeyRelease, Qt::Key_Space);
    send_key(client, QEvent::KeyRelease, Qt::Key_Space);
    EXPECT_EQ(seen.size(), 1u);
    close_window(window);
}

// Shift held for a sideways turn, Ctrl for a click: a key used with the
// wheel or a button gives no release of its own, wherever the turn or the
// click lands (picture, scroll bar, menu bar).
TEST(WindowLayer, AKeyHeldForAWheelTurnOrAClickGivesNoRelease) {
    HWND window = make_window();
    // The range makes the vertical bar visible, so that the third case has a bar to click on.
    SetScrollRange(window, SB_VERT, 0, 500, false);
    pump_events(20);
    QWidget* client = client_of(window);
    QWidget* bar = nullptr;
    for (QScrollBar* b : widget_of(window)->findChildren<QScrollBar*>())
        if (b->orientation() == Qt::Vertical) bar = b;
    // Sends press and release one after the other with Ctrl marked as held. The button is listed
    // as down in the press and no longer in the release.
    auto click = [](QWidget* on) {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(3, 3), on->mapToGlobal(QPointF(3, 3)),
                          Qt::LeftButton, Qt::LeftButton, Qt::ControlModifier);
        QApplication::sendEvent(on, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(3, 3), on->mapToGlobal(QPointF(3, 3)),
                            Qt::LeftButton, Qt::NoButton, Qt::ControlModifier);
        QApplication::sendEvent(on, &release);
    };
    // The key held down and the action that uses it up. The action is a function, so it can run
    // between the key's press and its release.
    struct Case { const char* name; int key; std::function<void()> use; };
    const Case cases[] = {
        {"shift and the wheel", Qt::Key_Shift, [&] { turn_wheel(client, {0, -120}, Qt::ShiftModifier); }},
        {"ctrl and a click", Qt::Key_Control, [&] { click(client); }},
        {"ctrl and a click on the bar", Qt::Key_Control, [&] { click(bar); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        send_key(client, QEvent::KeyPress, c.key);
        c.use();
        // The wheel turn itself records scroll messages, so the log is emptied after the action
        // and just before the release being tested.
        seen.clear();
        send_key(client, QEvent::KeyRelease, c.key);
        EXPECT_TRUE(seen.empty());
    }
    // Pressed afresh, it is a key again.
    send_key(client, QEvent::KeyPress, Qt::Key_Shift);
    send_key(client, QEvent::KeyRelease, Qt::Key_Shift);
    // The mark that a key has been used must not outlast its release, or Shift would stay silent
    // from then on.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].wParam, VK_SHIFT);
    close_window(window);
}

TEST(WindowLayer, WheelNotchesScrollLines) {
    HWND window = make_window();
    SetScrollRange(window, SB_VERT, 0, 500, false);
    pump_events(20);
    // The lines per notch are a desktop setting, so the expected counts are multiples of it. With
    // 3 lines, two notches give 6 messages.
    const int lines = QApplication::wheelScrollLines();
    QWidget* client = client_of(window);
    QWidget* bar = nullptr;
    for (QScrollBar* b : widget_of(window)->findChildren<QScrollBar*>())
        if (b->orientation() == Qt::Vertical) bar = b;
    struct Case { const char* name; QWidget* over; QPoint angle; Qt::KeyboardModifiers modifiers;
                  uint32_t message; WPARAM code; int count; };
    // Shift turns a vertical turn into a horizontal one. The last two rows belong together: -60 is
    // half a notch and scrolls nothing, but it is kept, and the next -60 completes the -120. The
    // rows before them are whole notches and leave no remainder, so the order must stay.
    const Case cases[] = {
        {"down", client, {0, -120}, Qt::NoModifier, WM_VSCROLL, SB_LINEDOWN, lines},
        {"up", client, {0, 120}, Qt::NoModifier, WM_VSCROLL, SB_LINEUP, lines},
        {"two notches", client, {0, -240}, Qt::NoModifier, WM_VSCROLL, SB_LINEDOWN, 2 * lines},
        {"shift", client, {0, -120}, Qt::ShiftModifier, WM_HSCROLL, SB_LINERIGHT, lines},
        {"sideways", client, {120, 0}, Qt::NoModifier, WM_HSCROLL, SB_LINELEFT, lines},
        {"over the bar", bar, {0, -120}, Qt::NoModifier, WM_VSCROLL, SB_LINEDOWN, lines},
        {"half a notch", client, {0, -60}, Qt::NoModifier, WM_VSCROLL, SB_LINEDOWN, 0},
        {"the other half", client, {0, -60}, Qt::NoModifier, WM_VSCROLL, SB_LINEDOWN, lines},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seen.clear();
        turn_wheel(c.over, c.angle, c.modifiers);
        // Each line scrolled is a message of its own, so the number of entries is the number of
        // lines, and all must carry the same message and code.
        ASSERT_EQ(static_cast<int>(seen.size()), c.count);
        for (const Seen& s : seen) {
            EXPECT_EQ(s.message, c.message);
            EXPECT_EQ(s.wParam, c.code);
        }
    }
    close_window(window);
}
