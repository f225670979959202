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
#include "viewer/viewer.h"

namespace {

std::string out_dir = ".";

QPixmap screen_shot() { return QGuiApplication::primaryScreen()->grabWindow(0); }

void save(const char* name) {
    pump_events(300);
    const std::string path = out_dir + "/" + name;
    EXPECT_TRUE(screen_shot().save(QString::fromStdString(path))) << path;
}

void close_modal(HWND modal) {
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(widget_of(modal), &escape);
}

// Lets the event loop wait, as the viewer does when nothing happens.
void wait_in_loop(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(10000)) << program.toStdString();
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

void xdotool(const QStringList& arguments) {
    run("xdotool", arguments);
    wait_in_loop(300);
}

// The main window as the X server has it: where its client window lies, and
// the frame that the window manager publishes (none without one).
struct XWindow {
    QRect client;
    QMargins frame;
    QRect frame_rect() const { return client.marginsAdded(frame); }
};

XWindow x_window(HWND window) {
    const QString id = QString::number(widget_of(window)->winId());
    const QString info = run("xwininfo", {"-id", id});
    auto field = [&](const char* name) {
        const QRegularExpression pattern(QString(name) + R"(:\s+(-?\d+))");
        const QRegularExpressionMatch match = pattern.match(info);
        EXPECT_TRUE(match.hasMatch()) << name;
        return match.captured(1).toInt();
    };
    XWindow x;
    x.client = QRect(field("Absolute upper-left X"), field("Absolute upper-left Y"),
                     field("Width"), field("Height"));
    const QString extents = run("xprop", {"-id", id, "_NET_FRAME_EXTENTS"});
    const QRegularExpressionMatch m =
        QRegularExpression(R"(= (\d+), (\d+), (\d+), (\d+))").match(extents);
    if (m.hasMatch())
        x.frame = QMargins(m.captured(1).toInt(), m.captured(3).toInt(), m.captured(2).toInt(),
                           m.captured(4).toInt());
    return x;
}

// Processor time this process has used, in clock ticks (user + system).
long cpu_ticks() {
    std::ifstream in("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long user = 0, system = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) user = std::stol(field);
        if (i == 15) system = std::stol(field);
    }
    return user + system;
}

// Counts the client area's size changes: each is one WM_SIZE.
struct SizeCounter : QObject {
    int sizes = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize) ++sizes;
        return false;
    }
};

// While nothing happens, the viewer neither lays out nor works: a layout
// that never settles keeps a whole core busy.
void expect_idle(HWND window, int milliseconds = 1000) {
    SizeCounter counter;
    client_of(window)->installEventFilter(&counter);
    const long before = cpu_ticks();
    wait_in_loop(milliseconds);
    const long used = cpu_ticks() - before;
    client_of(window)->removeEventFilter(&counter);
    EXPECT_EQ(counter.sizes, 0) << "still laying out";
    const long ticks = sysconf(_SC_CLK_TCK) * milliseconds / 1000;
    EXPECT_LE(used, ticks / 8) << "clock ticks used idling, of " << ticks;
}

bool bar_shown(HWND window, Qt::Orientation orientation) {
    for (QScrollBar* bar : widget_of(window)->findChildren<QScrollBar*>())
        if (bar->orientation() == orientation) return bar->isVisible();
    return false;
}

// The scroll state agrees with the client area it settled at.
void expect_settled(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    EXPECT_EQ(viewer.h_max, std::max(0, viewer.shown_width - client.right));
    EXPECT_EQ(viewer.v_max, std::max(0, viewer.shown_height - client.bottom));
    EXPECT_EQ(bar_shown(window, Qt::Horizontal), viewer.h_max > 0);
    EXPECT_EQ(bar_shown(window, Qt::Vertical), viewer.v_max > 0);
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
        const XWindow x = x_window(window);
        std::printf("frame extents: left %d, top %d, right %d, bottom %d; SM_CXFRAME %d, "
                    "SM_CYFRAME %d, SM_CYCAPTION %d, SM_CYMENU %d, SM_CXVSCROLL %d\n",
                    x.frame.left(), x.frame.top(), x.frame.right(), x.frame.bottom(),
                    GetSystemMetrics(SM_CXFRAME), GetSystemMetrics(SM_CYFRAME),
                    GetSystemMetrics(SM_CYCAPTION), GetSystemMetrics(SM_CYMENU),
                    GetSystemMetrics(SM_CXVSCROLL));
        EXPECT_EQ(x.frame_rect().topLeft(), QPoint(10, 10));
        EXPECT_GE(x.frame_rect().top(), 0) << "title bar off screen";

        // The calls report the frame that is drawn.
        EXPECT_EQ(2 * GetSystemMetrics(SM_CXFRAME), x.frame.left() + x.frame.right());
        EXPECT_EQ(GetSystemMetrics(SM_CYCAPTION) + 2 * GetSystemMetrics(SM_CYFRAME),
                  x.frame.top() + x.frame.bottom());
        RECT r{};
        GetWindowRect(window, &r);
        EXPECT_EQ(QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1)), x.frame_rect());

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
        EXPECT_GE(x_window(window).frame_rect().top(), 0);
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
        const QImage shown = screen_shot()
                                 .copy(QRect(client->mapToGlobal(QPoint(0, 0)), client->size()))
                                 .toImage()
                                 .convertToFormat(QImage::Format_RGB32);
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
        const QImage shown = screen_shot()
                                 .copy(QRect(corner, client->size()))
                                 .toImage()
                                 .convertToFormat(QImage::Format_RGB32);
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
    if (const char* dir = std::getenv("WINKVT_SHOTS")) out_dir = dir;
    platform_start(argc, argv);
    return RUN_ALL_TESTS();
}
