/*
 * Runs the whole viewer inside the test process and lets a test look at what it did. reset_viewer
 * comes first: it clears the shared viewer state and makes a profile folder named after the test.
 * run_viewer then calls the test body from a timer inside WinMain's message loop. Modal windows
 * that open meanwhile go to answer_modal, which logs and answers them. The image helpers make a
 * bitmap with known pixels and convert a bitmap to a QImage for comparison.
 */
#include "tests/gui/gui_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/memory.h"
#include "platform/profile.h"
#include "platform/qt/test_support.h"
#include "tests/support/scratch.h"
#include "tests/tools/tool_harness.h"
#include "viewer/viewer.h"

std::vector<ModalSeen> modals_seen;
std::function<void(HWND)> modal_answer;

namespace {

std::string profile_folder;

// Installed by reset_viewer as the modal hook. The window is logged before it is answered, so a
// test's own answer already finds its entry at the back of modals_seen.
void answer_modal(HWND modal) {
    QWidget* widget = widget_of(modal);
    ModalSeen seen;
    if (widget) seen.caption = widget->windowTitle().toStdString();
    if (auto* box = qobject_cast<QMessageBox*>(widget)) seen.text = box->text().toStdString();
    modals_seen.push_back(seen);
    if (modal_answer) {
        modal_answer(modal);
        return;
    }
    if (auto* box = qobject_cast<QMessageBox*>(widget)) {
        box->button(QMessageBox::Ok)->click();
    } else if (auto* dialog = qobject_cast<QDialog*>(widget)) {
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(dialog, &escape);
        if (dialog->isVisible()) dialog->reject();
    }
}

}  // namespace

std::string sample(const char* name) { return std::string("samples/") + name; }
std::string fixture(const char* name) { return std::string("tests/gui/fixtures/") + name; }

const std::string& progressive_picture() {
    static const std::string path = [] {
        const std::string dir = scratch_folder() + "/progressive";
        std::filesystem::create_directories(dir);
        // The path is made absolute because jpegtran runs in dir, where the relative sample path
        // would not resolve.
        const std::string source = std::filesystem::absolute(sample("large-411.jpg")).string();
        const tools_test::RunResult r =
            tools_test::run_program({"/usr/bin/jpegtran", "-progressive", "-outfile", "prog.jpg", source}, dir);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        return dir + "/prog.jpg";
    }();
    return path;
}

// Needs a running test: current_test_info is null outside one, and its names are read here.
void reset_viewer(const char* profile_text) {
    viewer = ViewerState{};
    modals_seen.clear();
    modal_answer = nullptr;
    set_modal_hook(answer_modal);
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string suffix = std::string(info->test_suite_name()) + "-" + info->name();
    // Parameterised tests have slashes in their names, which would otherwise become nested
    // folders: A/B-c/0 gives profile-A_B-c_0.
    for (char& c : suffix)
        if (c == '/') c = '_';
    profile_folder = scratch_folder() + "/profile-" + suffix;
    std::filesystem::remove_all(profile_folder);
    std::filesystem::create_directories(profile_folder);
    set_profile_directory(profile_folder.c_str());
    if (profile_text) std::ofstream(profile_folder + "/kvt.ini") << profile_text;
}

std::string profile_file_text() {
    std::ifstream in(profile_folder + "/kvt.ini");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

int run_viewer(const std::vector<std::string>& names, const std::function<void(HWND)>& body) {
    std::vector<const char*> words;
    for (const std::string& n : names) words.push_back(n.c_str());

    QTimer starter;
    starter.setInterval(5);
    QObject::connect(&starter, &QTimer::timeout, [&] {
        if (!in_message_loop() || viewer.decoding) return;
        // Stopped before the body, which may run a nested event loop; a further tick there would
        // start the body a second time.
        starter.stop();
        HWND window = FindWindow(kClassName, nullptr);
        if (body) body(window);
        if (IsWindow(window)) SendMessage(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    });
    starter.start();
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] {
        ADD_FAILURE() << "the viewer did not end";
        PostQuitMessage(0);
    });
    // These 30 seconds cover start-up, body and closing together; after them the test fails and
    // the quit message ends the loop.
    watchdog.start(30000);
    return WinMain(1, 0, static_cast<int>(words.size()), words.data(), SW_SHOWNORMAL);
}

void during_next_decode(const std::function<void()>& action) {
    auto* timer = new QTimer;
    timer->setInterval(0);
    // With interval 0 this fires on each pass of the event loop until one sees decoding set. The
    // timer stops first, so a nested loop in the action cannot run it again. action is captured by
    // copy because during_next_decode has returned by then.
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        if (!viewer.decoding) return;
        timer->stop();
        timer->deleteLater();
        action();
    });
    timer->start();
}

std::string title_of(HWND window) {
    char text[256];
    GetWindowText(window, text, sizeof text);
    return text;
}

bool is_checked(uint16_t id) {
    return GetMenuState(viewer.main_menu, id, MF_BYCOMMAND) & MF_CHECKED;
}

bool is_grayed_at(int position) {
    return GetMenuState(viewer.main_menu, static_cast<unsigned>(position), MF_BYPOSITION) & MF_GRAYED;
}

bool close_grayed() {
    return GetMenuState(viewer.system_menu, static_cast<unsigned>(SC_CLOSE), MF_BYCOMMAND) &
           MF_GRAYED;
}

HGLOBAL make_image(int width, int height) {
    // Rows are padded to 4 bytes: width 60 gives (480 + 31) / 32 * 4 = 60, width 61 gives (488 +
    // 31) / 32 * 4 = 64.
    const uint32_t stride = (static_cast<uint32_t>(width) * 8 + 31) / 32 * 4;
    const uint32_t bytes = 40 + 256 * 4 + stride * static_cast<uint32_t>(height);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
    auto* base = static_cast<uint8_t*>(GlobalLock(block));
    auto* header = reinterpret_cast<BITMAPINFOHEADER*>(base);
    *header = BITMAPINFOHEADER{40, width, height, 1, 8, 0, stride * static_cast<uint32_t>(height),
                               0, 0, 256, 0};
    auto* colours = reinterpret_cast<RGBQUAD*>(base + 40);
    // RGBQUAD starts with blue, so entry 100 is blue 155, green 700 mod 256 = 188, red 100.
    // Swapping red and blue changes every entry.
    for (int i = 0; i < 256; ++i)
        colours[i] = RGBQUAD{static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 7),
                             static_cast<uint8_t>(i), 0};
    uint8_t* pixels = base + 40 + 256 * 4;
    for (int row = 0; row < height; ++row)
        for (int col = 0; col < width; ++col)
            pixels[row * stride + col] = static_cast<uint8_t>((row * 3 + col * 5) % 251);
    GlobalUnlock(block);
    return block;
}

QImage grab_client(HWND window) { return client_of(window)->grab().toImage(); }

QImage expected_picture(HGLOBAL image) {
    auto* base = static_cast<const uint8_t*>(GlobalLock(image));
    const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(base);
    const int width = header->biWidth, height = header->biHeight;
    const uint32_t stride = (static_cast<uint32_t>(width) * 8 + 31) / 32 * 4;
    const auto* colours = reinterpret_cast<const RGBQUAD*>(base + header->biSize);
    const uint8_t* pixels = base + header->biSize + 256 * 4;
    QImage picture(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The bitmap is stored bottom row first: for height 40, y 0 reads row 39.
            const RGBQUAD& c = colours[pixels[(height - 1 - y) * stride + x]];
            picture.setPixel(x, y, qRgb(c.rgbRed, c.rgbGreen, c.rgbBlue));
        }
    GlobalUnlock(image);
    return picture;
}

// Keeps polling for the full time, even when no event is waiting.
void pump_events(int milliseconds) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < milliseconds) QApplication::processEvents(QEventLoop::AllEvents, 10);
}
