// Run on a real X server, with a window manager or without (see
// xvfb_check.sh, which CTest runs where xvfb-run is installed): shows the
// viewer on colour samples and checks what the X server says of its window
// (the frame at (10, 10) with its title bar on screen, a client area exactly
// the size of a picture that fits, the frame sizes that the calls report),
// that the viewer goes idle, that resizing settles, that a menu chosen by
// keyboard does not step, that the wheel scrolls, and that the screen shows
// the decoded bitmap's colours pixel for pixel. Keys and the wheel go through
// the X server (xdotool). Screenshots of the window, its menus, both dialogs
// and the help window are saved for a person to look at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/qt/test_support.h"
#include "tests/gui/gui_support.h"
#include "tests/gui/on_screen_support.h"
#include "viewer/viewer.h"

namespace {

void save(const char* name) {
    pump_events(300);
    save_screen(name);
}

void close_modal(HWND modal) {
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(widget_of(modal), &escape);
}

// What the frame adds on each side of the client window.
QMargins frame_margins(const XWindow& x) {
    return QMargins(x.client.left() - x.frame.left(), x.client.top() - x.frame.top(),
                    x.frame.right() - x.client.right(), x.frame.bottom() - x.client.bottom());
}

}  // namespace

// First, while this process has not seen a frame yet: the window manager's
// answers come when they come, and the frame must still end up at (10, 10).
TEST(OnScreen, APictureThatFitsGetsItsFrameAtTenTenAndTheViewerGoesIdle) {
    reset_viewer();
    run_viewer({sample("colour-411.jpg")}, [](HWND window) {
        // The window manager's answers to the placements of start-up may
        // still be on their way for some milliseconds.
        wait_in_loop(500);
        expect_idle(window);
        if (tiling_window_manager()) GTEST_SKIP() << "a tiling window manager places windows itself";
        const XWindow x = x_window(window);
        const QMargins frame = frame_margins(x);
        std::printf("frame: left %d, top %d, right %d, bottom %d; SM_CXFRAME %d, "
                    "SM_CYFRAME %d, SM_CYCAPTION %d, SM_CYMENU %d, SM_CXVSCROLL %d\n",
                    frame.left(), frame.top(), frame.right(), frame.bottom(),
                    GetSystemMetrics(SM_CXFRAME), GetSystemMetrics(SM_CYFRAME),
                    GetSystemMetrics(SM_CYCAPTION), GetSystemMetrics(SM_CYMENU),
                    GetSystemMetrics(SM_CXVSCROLL));
        EXPECT_EQ(x.frame.topLeft(), QPoint(10, 10));
        EXPECT_GE(x.frame.top(), 0) << "title bar off screen";

        // The calls report the frame that is drawn.
        EXPECT_EQ(2 * GetSystemMetrics(SM_CXFRAME), frame.left() + frame.right());
        EXPECT_EQ(GetSystemMetrics(SM_CYCAPTION) + 2 * GetSystemMetrics(SM_CYFRAME),
                  frame.top() + frame.bottom());
        RECT r{};
        GetWindowRect(window, &r);
        EXPECT_EQ(QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1)), x.frame);

        // No bar and no gap.
        RECT client{};
        GetClientRect(window, &client);
        EXPECT_EQ(client.right, 480);
        EXPECT_EQ(client.bottom, 360);
        EXPECT_EQ(x.client.size(), QSize(480, 360 + GetSystemMetrics(SM_CYMENU)));
        EXPECT_FALSE(bar_shown(window, Qt::Horizontal));
        EXPECT_FALSE(bar_shown(window, Qt::Vertical));
        save("fitted.png");
    });
}

// Sizes where one bar asks for the other and hiding it asks for none, made
// by the program and by the window manager (a configure request, as a user's
// resize is).
TEST(OnScreen, ResizingWhereABarComesAndGoesSettles) {
    reset_viewer();
    run_viewer({sample("colour-411.jpg")}, [](HWND window) {
        const int bar = GetSystemMetrics(SM_CXVSCROLL);
        const int menu = GetSystemMetrics(SM_CYMENU);
        const QSize sizes[] = {{480 + 2 * bar, 300}, {480 + bar / 2, 360 + bar / 2},
                               {600, 420}, {470, 330}, {480 + bar / 2, 360 + bar / 2}};
        for (bool by_window_manager : {false, true}) {
            for (QSize size : sizes) {
                SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()) +
                             (by_window_manager ? " by the window manager" : " by the program"));
                if (by_window_manager) {
                    xdotool({"windowsize", QString::number(widget_of(window)->winId()),
                             QString::number(size.width()), QString::number(size.height() + menu)});
                } else {
                    MoveWindow(window, 10, 10,
                               size.width() + 2 * GetSystemMetrics(SM_CXFRAME),
                               size.height() + menu + GetSystemMetrics(SM_CYCAPTION) +
                                   2 * GetSystemMetrics(SM_CYFRAME),
                               true);
                    wait_in_loop(300);
                }
                expect_idle(window, 400);
                expect_settled(window);
            }
        }
        EXPECT_GE(x_window(window).frame.top(), 0);
    });
}

TEST(OnScreen, AMenuChosenByKeyboardDoesNotStepButAKeyDoes) {
    reset_viewer();
    run_viewer({sample("colour-411.jpg"), sample("colour-422.jpg")}, [](HWND window) {
        const std::string first_title = title_of(window);
        xdotool({"key", "alt+d"});
        save("menu-by-keyboard.png");
        // As a hand types: the menu has gone when the key comes up.
        xdotool({"keydown", "h"});
        xdotool({"keyup", "h"});
        EXPECT_TRUE(is_checked(kCommandHalfSize));
        EXPECT_EQ(viewer.current_file, 0);
        EXPECT_EQ(title_of(window), first_title);
        xdotool({"key", "space"});
        EXPECT_EQ(viewer.current_file, 1);
    });
}

TEST(OnScreen, TheWheelScrollsALargePicture) {
    reset_viewer();
    run_viewer({}, [](HWND window) {
        viewer.shown_image = make_image(2000, 1500);
        fit_window_to_image(window);
        wait_in_loop(300);
        ASSERT_GT(viewer.v_max, 0);
        ASSERT_GT(viewer.h_max, 0);
        const int notch = 3 * 8;   // three lines of 8 pixels
        const QPoint middle = client_of(window)->mapToGlobal(QPoint(200, 200));
        xdotool({"mousemove", QString::number(middle.x()), QString::number(middle.y())});
        xdotool({"click", "5"});
        EXPECT_EQ(viewer.v_pos, notch);
        EXPECT_EQ(viewer.h_pos, 0);
        xdotool({"keydown", "shift", "click", "5", "keyup", "shift"});
        EXPECT_EQ(viewer.h_pos, notch);
        xdotool({"click", "4"});
        EXPECT_EQ(viewer.v_pos, 0);
        const QImage shown = grab_client(window).convertToFormat(QImage::Format_RGB32);
        EXPECT_TRUE(shown == expected_picture(viewer.shown_image)
                                 .copy(notch, 0, shown.width(), shown.height()));
    });
}

TEST(OnScreen, ANarrowPictureSitsTopLeftOnTheWindowColour) {
    reset_viewer();
    run_viewer({}, [](HWND window) {
        viewer.shown_image = make_image(60, 40);
        fit_window_to_image(window);
        wait_in_loop(300);
        QWidget* client = client_of(window);
        const QImage shown =
            screen_image().copy(QRect(client->mapToGlobal(QPoint(0, 0)), client->size()));
        ASSERT_GT(shown.width(), 60);
        EXPECT_TRUE(shown.copy(0, 0, 60, 40) == expected_picture(viewer.shown_image));
        EXPECT_EQ(QColor(shown.pixel(shown.width() - 1, 20)), QColor(window_background()));
        EXPECT_FALSE(bar_shown(window, Qt::Horizontal));
        save("narrow.png");
    });
}

TEST(OnScreen, ShowsThePictureAndItsMenusAndDialogs) {
    reset_viewer();
    run_viewer({sample("colour-422.jpg")}, [](HWND window) {
        pump_events(500);
        QWidget* client = client_of(window);
        const QPoint corner = client->mapToGlobal(QPoint(0, 0));
        const QImage shown = screen_image().copy(QRect(corner, client->size()));
        const QImage expected = expected_picture(viewer.shown_image);
        ASSERT_EQ(shown.size(), expected.size());
        int differing = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                differing += shown.pixel(x, y) != expected.pixel(x, y);
        EXPECT_EQ(differing, 0) << "pixels differing from the decoded bitmap";
        save("window.png");

        QMenuBar* bar = widget_of(window)->findChild<QMenuBar*>();
        const QList<QAction*> popups = bar->actions();
        const char* names[] = {"menu-file.png", "menu-display.png", "menu-help.png"};
        for (int i = 0; i < 3 && i < popups.size(); ++i) {
            QMenu* menu = popups[i]->menu();
            menu->popup(bar->mapToGlobal(bar->actionGeometry(popups[i]).bottomLeft()));
            save(names[i]);
            menu->hide();
        }

        modal_answer = [](HWND modal) { save("about.png"); close_modal(modal); };
        SendMessage(window, WM_COMMAND, kCommandAbout, 0);
        modal_answer = [](HWND modal) {
            SendMessage(modal, WM_HSCROLL, SB_PAGERIGHT, 0);
            save("slideshow.png");
            close_modal(modal);
        };
        SendMessage(window, WM_COMMAND, kCommandSlideShow, 0);
        modal_answer = [](HWND modal) { save("open.png"); close_modal(modal); };
        SendMessage(window, WM_COMMAND, kCommandOpen, 0);
        SendMessage(window, WM_COMMAND, kCommandContents, 0);
        save("help.png");
    });
}

// fontconfig keeps its cache for the life of the process, and so does the
// D-Bus library that the X platform opens.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libdbus-1.so\n";
}

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    platform_start(argc, argv);
    return RUN_ALL_TESTS();
}
