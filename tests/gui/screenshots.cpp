// Run on a real X server (see xvfb_check.sh, which CTest runs where xvfb-run
// is installed): shows the viewer
// on a colour sample, checks that the screen shows the decoded bitmap's
// colours pixel for pixel, and saves screenshots of the window, its menus,
// both dialogs and the help window for a person to look at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <cstdlib>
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

}  // namespace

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

// fontconfig keeps its cache for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (const char* dir = std::getenv("WINKVT_SHOTS")) out_dir = dir;
    platform_start(argc, argv);
    return RUN_ALL_TESTS();
}
