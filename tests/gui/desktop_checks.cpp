// The viewer on a desktop as a user meets it, run by xvfb_check.sh under each
// window manager (and on bare X): every start puts the frame at (10, 10) with
// the window sized to the picture; a close asked for during a decode closes
// the window at once; a key held for a wheel turn or a click is no key of its
// own; maximise and restore bring the frame back as it was; a window fitted
// to a large picture lies in the work area that the panels leave; the keys
// reach the viewer after a dialog; and one picture pixel is one screen pixel,
// at any scale of the desktop, with the menus following that scale.
//
// Each wait ends as soon as what it waits for has happened: a pass is quick,
// and only a fault waits out the time. A tiling window manager (i3) places
// and sizes windows itself, so there the checks of place and size are left out.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QKeyEvent>
#include <QMenuBar>
#include <QProcess>
#include <cstdlib>
#include <cstring>

#include "platform/memory.h"
#include "platform/qt/test_support.h"
#include "tests/gui/gui_support.h"
#include "tests/gui/on_screen_support.h"
#include "viewer/viewer.h"

namespace {

std::string text_of(const QRect& r) {
    return std::to_string(r.width()) + "x" + std::to_string(r.height()) + "+" +
           std::to_string(r.x()) + "+" + std::to_string(r.y());
}

int differing_pixels(const QImage& shown, const QImage& expected) {
    if (shown.size() != expected.size()) return expected.width() * expected.height();
    int differing = 0;
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x)
            differing += shown.pixel(x, y) != expected.pixel(x, y);
    return differing;
}

// The visible window of that process whose title holds `title`, or 0.
unsigned long window_of(qint64 pid, const char* title) {
    const QString found = run("xdotool", {"search", "--onlyvisible", "--pid",
                                          QString::number(pid), "--name", title});
    return found.section('\n', 0, 0).toULong();
}

void put_pointer_over(HWND window) {
    const QPoint middle = client_of(window)->mapToGlobal(QPoint(100, 100));
    xdotool({"mousemove", QString::number(middle.x()), QString::number(middle.y())});
}

void set_one_file(const std::string& path) {
    std::strcpy(viewer.file_list[0], path.c_str());
    viewer.file_count = 1;
    viewer.current_file = 0;
    split_file_name();
}

// Escape as the user presses it, through the X server, once the dialog has
// the keyboard. A dialog that does not take it is closed from here, so that
// the run goes on.
void press_escape_in(HWND modal) {
    QWidget* widget = widget_of(modal);
    if (wait_until([&] { return QApplication::activeWindow() == widget; }, 1500))
        xdotool({"key", "Escape"});
    if (!widget || !widget->isVisible()) return;
    ADD_FAILURE() << "the dialog did not take the keyboard";
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(widget, &escape);
}

void show_made_image(HWND window, int width, int height) {
    if (viewer.shown_image) GlobalFree(viewer.shown_image);
    viewer.shown_image = make_image(width, height);
    fit_window_to_image(window);
}

}  // namespace

// Each start a process of its own, which has seen no frame of this desktop
// before: the window manager's answers come when they come.
TEST(Desktop, EveryStartPutsTheFrameAtTenTenAroundTheWholePicture) {
    if (tiling_window_manager()) GTEST_SKIP() << "a tiling window manager places windows itself";
    const char* program = std::getenv("WINKVT_VIEWER");
    ASSERT_NE(program, nullptr) << "WINKVT_VIEWER names the viewer to start";
    const QSize client(480, 360 + GetSystemMetrics(SM_CYMENU));
    for (int start = 1; start <= 3; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        QProcess started;
        started.start(program, {QString::fromStdString(sample("colour-411.jpg"))});
        ASSERT_TRUE(started.waitForStarted());
        unsigned long id = 0;
        EXPECT_TRUE(wait_until([&] { return (id = window_of(started.processId(), "480x360")) != 0; },
                               5000));
        auto placed = [&] {
            const XWindow x = x_window(id);
            return x.frame.topLeft() == QPoint(10, 10) && x.client.size() == client;
        };
        if (id) {
            wait_until(placed);
            wait_in_loop(300);   // and stays there
            const XWindow x = x_window(id);
            EXPECT_EQ(x.frame.topLeft(), QPoint(10, 10)) << "frame " << text_of(x.frame);
            EXPECT_EQ(x.client.size(), client) << "client " << text_of(x.client);
        }
        started.terminate();
        EXPECT_TRUE(started.waitForFinished(5000));
    }
}

// The desktop's close button stays enabled while the Close item is grayed.
TEST(Desktop, ACloseAskedForDuringADecodeClosesTheWindowAtOnce) {
    reset_viewer();
    bool closed_during_decode = false;
    EXPECT_EQ(run_viewer({}, [&](HWND window) {
        set_one_file(fixture("grey-480-rows.jpg"));
        const unsigned long id = x_id(window);
        during_next_decode([&] {
            ask_to_close(id);
            closed_during_decode = wait_until([&] { return !IsWindow(window); }, 3000);
        });
        SendMessage(window, WM_COMMAND, kCommandRedraw, 0);
        EXPECT_TRUE(closed_during_decode) << "the close was lost";
        EXPECT_EQ(viewer.shown_image, 0u) << "the decode went on to the end";
    }), 0);
}

// As a key that chose a menu item: its release is not a key of its own.
TEST(Desktop, AKeyHeldForAWheelTurnOrAClickDoesNotStep) {
    reset_viewer();
    run_viewer({sample("colour-411.jpg"), sample("colour-422.jpg")}, [](HWND window) {
        put_pointer_over(window);
        const QStringList uses[] = {{"keydown", "shift", "click", "5", "keyup", "shift"},
                                    {"keydown", "ctrl", "click", "4", "keyup", "ctrl"},
                                    {"keydown", "shift", "click", "1", "keyup", "shift"}};
        for (const QStringList& use : uses) {
            SCOPED_TRACE(use.join(' ').toStdString());
            xdotool(use);
            EXPECT_EQ(viewer.current_file, 0);
        }
        xdotool({"key", "space"});
        EXPECT_EQ(viewer.current_file, 1);
    });
}

TEST(Desktop, MaximiseThenRestoreBringsTheFrameBackAsItWas) {
    if (tiling_window_manager() || !window_manager_supports("_NET_WM_STATE_MAXIMIZED_VERT"))
        GTEST_SKIP() << "no maximising on this desktop";
    reset_viewer();
    run_viewer({sample("colour-411.jpg")}, [](HWND window) {
        const unsigned long id = x_id(window);
        const QString hex = QString::number(id);
        wait_in_loop(300);
        const QRect before = x_window(id).frame;
        RECT rect_before{};
        GetWindowRect(window, &rect_before);
        RECT client_before{};
        GetClientRect(window, &client_before);
        auto client_width = [&] {
            RECT client{};
            GetClientRect(window, &client);
            return client.right;
        };
        // Each step as far as the viewer has seen it (its client area).
        for (int cycle = 1; cycle <= 6; ++cycle) {
            SCOPED_TRACE("cycle " + std::to_string(cycle));
            run("wmctrl", {"-i", "-r", hex, "-b", "add,maximized_vert,maximized_horz"});
            EXPECT_TRUE(wait_until([&] {
                return x_window(id).frame.width() > before.width() &&
                       client_width() > client_before.right;
            })) << "not maximised";
            run("wmctrl", {"-i", "-r", hex, "-b", "remove,maximized_vert,maximized_horz"});
            wait_until([&] {
                return x_window(id).frame == before && client_width() == client_before.right;
            });
            EXPECT_EQ(text_of(x_window(id).frame), text_of(before));
        }
        wait_in_loop(300);
        EXPECT_EQ(text_of(x_window(id).frame), text_of(before));
        RECT rect{};
        GetWindowRect(window, &rect);
        EXPECT_EQ(QRect(QPoint(rect.left, rect.top), QPoint(rect.right, rect.bottom)),
                  QRect(QPoint(rect_before.left, rect_before.top),
                        QPoint(rect_before.right, rect_before.bottom)));
        // The next picture opens where the frame was.
        SendMessage(window, WM_COMMAND, kCommandRedraw, 0);
        wait_in_loop(300);
        EXPECT_EQ(text_of(x_window(id).frame), text_of(before));
        expect_idle(window, 500);
    });
}

// The screen size the fitting works with is what the desktop leaves to
// windows, so a large picture's window lies clear of the panels. A window
// manager may still show it lower (jwm does, by its own measure), but the
// window's place stays the program's: the next picture opens at (10, 10).
TEST(Desktop, AWindowFittedToALargePictureLiesInTheWorkArea) {
    reset_viewer();
    run_viewer({}, [](HWND window) {
        const QRect area = work_area();
        EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), area.width());
        EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), area.height());
        const QSize pictures[] = {{2000, 1500}, {2000, 1500}, {400, 300}};
        for (QSize picture : pictures) {
            SCOPED_TRACE(std::to_string(picture.width()) + "x" + std::to_string(picture.height()));
            show_made_image(window, picture.width(), picture.height());
            wait_in_loop(400);
            const QRect frame = x_window(window).frame;
            EXPECT_TRUE(area.contains(frame))
                << "frame " << text_of(frame) << " in the work area " << text_of(area);
            if (picture.width() < 1000 && !tiling_window_manager()) {
                EXPECT_EQ(frame.topLeft(), QPoint(10, 10));
            }
            expect_settled(window);
        }
    });
}

// Without a window manager nothing gives the focus back but the program.
TEST(Desktop, AfterADialogTheKeysGoToTheViewerWhereverThePointerIs) {
    reset_viewer();
    run_viewer({sample("colour-411.jpg"), sample("colour-422.jpg"), sample("colour-444.jpg")},
               [](HWND window) {
        // twm gives the keyboard to the window under the pointer, by design.
        auto pointer_away = [] {
            if (window_manager() != "twm") xdotool({"mousemove", "1100", "900"});
        };
        put_pointer_over(window);
        // The dialog is answered as the user does, through the X server.
        modal_answer = press_escape_in;
        SendMessage(window, WM_COMMAND, kCommandAbout, 0);
        EXPECT_EQ(modals_seen.size(), 1u);
        modal_answer = nullptr;
        pointer_away();
        xdotool({"key", "space"});
        EXPECT_EQ(viewer.current_file, 1) << "the key after the dialog did not reach the viewer";
        // The same after the help window, closed by Escape. (twm has the user
        // place a window that names no place of its own, as the help window.)
        if (window_manager() == "twm") return;
        put_pointer_over(window);
        SendMessage(window, WM_COMMAND, kCommandContents, 0);
        EXPECT_TRUE(wait_until([] {
            return QApplication::activeWindow() &&
                   QApplication::activeWindow()->inherits("QTextBrowser");
        })) << "the help window did not take the keyboard";
        xdotool({"key", "Escape"});
        pointer_away();
        xdotool({"key", "space"});
        EXPECT_EQ(viewer.current_file, 2) << "the key after the help window did not reach the viewer";
        // i3 keeps Alt and a letter for itself.
        if (window_manager() == "i3") return;
        xdotool({"key", "alt+h"});
        EXPECT_NE(QApplication::activePopupWidget(), nullptr) << "Alt+H did not open the menu";
        xdotool({"key", "Escape"});
        xdotool({"key", "Escape"});
    });
}

// The screen's pixels are the decoded bitmap's, one for one, and the window
// is sized in screen pixels; the text of the menus has the size its points
// ask for at the desktop's scale.
TEST(Desktop, OnePicturePixelIsOneScreenPixelAndTheMenusFollowTheDesktopScale) {
    reset_viewer();
    run_viewer({sample("colour-422.jpg")}, [](HWND window) {
        wait_in_loop(300);
        const XWindow x = x_window(window);
        const int menu = GetSystemMetrics(SM_CYMENU);
        const QImage expected = expected_picture(viewer.shown_image);
        if (!tiling_window_manager()) {
            EXPECT_EQ(x.client.size(), QSize(expected.width(), expected.height() + menu))
                << "client " << text_of(x.client);
        }
        const QRect picture(x.client.topLeft() + QPoint(0, menu), expected.size());
        EXPECT_EQ(differing_pixels(screen_image().copy(picture), expected), 0)
            << "pixels differing from the decoded bitmap";
        save_screen("desktop.png");

        const QFont font = widget_of(window)->findChild<QMenuBar*>()->font();
        const double pixels = font.pointSizeF() * 96 * expected_scale() / 72;
        EXPECT_NEAR(QFontInfo(font).pixelSize(), pixels, 1.0) << "at the scale " << expected_scale();
    });
}
