/*
 * Looks at the viewer's window from the X server's side and drives it as a user would. The readers
 * of geometry, properties and the screen ask the server over Qt's own xcb connection and wait for
 * each answer, so the application must run on the X platform. Input goes out through an external
 * program, and the event loop must run before the viewer has seen it; the wait helpers do that.
 * The last two checks compare the scroll state with the client area, and count layouts and
 * processor time over a quiet spell.
 */
#include "tests/gui/on_screen_support.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QEventLoop>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTimer>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "platform/qt/test_support.h"
#include "viewer/viewer.h"

namespace {

xcb_connection_t* connection() {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t root_window() {
    return xcb_setup_roots_iterator(xcb_get_setup(connection())).data->root;
}

// xcb hands out replies from malloc that the caller must free; this frees them on every path, and
// a failed request is simply null.
template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Reply<T> reply(T* value) { return Reply<T>(value, &std::free); }

// The 0 in the request lets the server create an unknown name, so a hint that nobody publishes
// still gets an atom and is just not found in the list.
xcb_atom_t atom(const char* name) {
    auto answer = reply(xcb_intern_atom_reply(
        connection(), xcb_intern_atom(connection(), 0, static_cast<uint16_t>(std::strlen(name)), name),
        nullptr));
    return answer ? answer->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// The window's outer rectangle on the screen, border included.
QRect outer_rect(xcb_window_t window) {
    auto geometry = reply(xcb_get_geometry_reply(connection(), xcb_get_geometry(connection(), window), nullptr));
    // Geometry is relative to the parent window, so the place on screen comes from translating the
    // window's corner to the root.
    auto place = reply(xcb_translate_coordinates_reply(
        connection(), xcb_translate_coordinates(connection(), window, root_window(), 0, 0), nullptr));
    if (!geometry || !place) return {};
    // The translated corner lies inside the border: at (12, 12) with border 2 and size 100 x 50
    // the result is (10, 10), 104 x 54.
    const int border = geometry->border_width;
    return QRect(place->dst_x - border, place->dst_y - border, geometry->width + 2 * border,
                 geometry->height + 2 * border);
}

QRect inner_rect(xcb_window_t window) {
    auto geometry = reply(xcb_get_geometry_reply(connection(), xcb_get_geometry(connection(), window), nullptr));
    auto place = reply(xcb_translate_coordinates_reply(
        connection(), xcb_translate_coordinates(connection(), window, root_window(), 0, 0), nullptr));
    if (!geometry || !place) return {};
    return QRect(place->dst_x, place->dst_y, geometry->width, geometry->height);
}

xcb_window_t top_level_of(xcb_window_t window) {
    for (;;) {
        auto tree = reply(xcb_query_tree_reply(connection(), xcb_query_tree(connection(), window), nullptr));
        // Climbs until the parent is the root; the root itself has no parent and is returned as it
        // is.
        if (!tree || tree->parent == tree->root || tree->parent == XCB_WINDOW_NONE) return window;
        window = tree->parent;
    }
}

std::vector<uint32_t> root_cardinals(const char* name) {
    auto answer = reply(xcb_get_property_reply(
        connection(),
        xcb_get_property(connection(), 0, root_window(), atom(name), XCB_ATOM_ANY, 0, 4096),
        nullptr));
    // A property that is not set comes back with format 0, so it gives an empty list.
    if (!answer || answer->format != 32) return {};
    const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(answer.get()));
    return std::vector<uint32_t>(values, values + xcb_get_property_value_length(answer.get()) / 4);
}

// Processor time this process has used, in clock ticks (user + system).
long cpu_ticks() {
    std::ifstream in("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The process name in parentheses may hold spaces or brackets itself, so counting starts after
    // the last closing one. The + 2 skips that bracket and a space, which makes the first field
    // read number 3.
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

}  // namespace

std::string window_manager() {
    const char* name = std::getenv("WINKVT_WINDOW_MANAGER");
    return name ? name : "";
}

bool tiling_window_manager() { return window_manager() == "i3"; }

double expected_scale() {
    const char* scale = std::getenv("WINKVT_EXPECTED_SCALE");
    return scale && *scale ? std::atof(scale) : 1.0;
}

bool window_manager_supports(const char* hint) {
    const xcb_atom_t wanted = atom(hint);
    for (uint32_t supported : root_cardinals("_NET_SUPPORTED"))
        if (supported == wanted) return true;
    return false;
}

// Sleeps between events, unlike pump_events, so the wait itself uses next to no processor time;
// expect_idle depends on that.
void wait_in_loop(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

bool wait_until(const std::function<bool()>& done, int milliseconds) {
    for (int waited = 0; waited < milliseconds && !done(); waited += 20) wait_in_loop(20);
    // Asked once more, so a condition met during the last 20 ms slice still counts.
    return done();
}

QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(10000)) << program.toStdString();
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

void xdotool(const QStringList& arguments) {
    run("xdotool", arguments);
    // run blocks without handling window events, so the viewer sees the input only in this wait.
    wait_in_loop(300);
}

unsigned long x_id(HWND window) { return widget_of(window)->winId(); }

XWindow x_window(unsigned long window_id) {
    const auto id = static_cast<xcb_window_t>(window_id);
    return XWindow{inner_rect(id), outer_rect(top_level_of(id))};
}

XWindow x_window(HWND window) { return x_window(x_id(window)); }

QRect work_area() {
    const std::vector<uint32_t> area = root_cardinals("_NET_WORKAREA");
    // The property holds x, y, width and height for each desktop in turn; the first desktop's four
    // are used.
    if (area.size() >= 4)
        return QRect(static_cast<int>(area[0]), static_cast<int>(area[1]),
                     static_cast<int>(area[2]), static_cast<int>(area[3]));
    const QRect screen = outer_rect(root_window());
    return QRect(0, 0, screen.width(), screen.height());
}

void ask_to_close(unsigned long window_id) {
    if (window_manager_supports("_NET_CLOSE_WINDOW")) {
        run("wmctrl", {"-i", "-c", QString::number(window_id)});
        return;
    }
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = static_cast<xcb_window_t>(window_id);
    message.type = atom("WM_PROTOCOLS");
    message.data.data32[0] = atom("WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    // With an empty event mask the server delivers the message to the client that created the
    // window.
    xcb_send_event(connection(), 0, message.window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&message));
    // No reply is awaited here, so without the flush the message could stay in xcb's buffer.
    xcb_flush(connection());
}

QImage screen_image() {
    const QRect screen = outer_rect(root_window());
    auto image = reply(xcb_get_image_reply(
        connection(),
        xcb_get_image(connection(), XCB_IMAGE_FORMAT_Z_PIXMAP, root_window(), 0, 0,
                      static_cast<uint16_t>(screen.width()), static_cast<uint16_t>(screen.height()),
                      ~0u),
        nullptr));
    if (!image || image->depth != 24) return {};
    // A 24-bit screen holds 32-bit pixels, blue first: Qt's RGB32 in memory.
    const QImage wrapped(xcb_get_image_data(image.get()), screen.width(), screen.height(),
                         screen.width() * 4, QImage::Format_RGB32);
    // wrapped only borrows the reply's memory, which is freed on return, so the pixels must be
    // copied.
    return wrapped.copy();
}

void save_screen(const char* name) {
    const char* dir = std::getenv("WINKVT_SHOTS");
    const std::string path = std::string(dir ? dir : ".") + "/" + name;
    EXPECT_TRUE(screen_image().save(QString::fromStdString(path))) << path;
}

bool bar_shown(HWND window, Qt::Orientation orientation) {
    for (QScrollBar* bar : widget_of(window)->findChildren<QScrollBar*>())
        if (bar->orientation() == orientation) return bar->isVisible();
    return false;
}

void expect_settled(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    // With shown_width 480, a client 470 wide needs h_max 10 and a visible bar; one 600 wide needs
    // 0 and no bar.
    EXPECT_EQ(viewer.h_max, std::max(0, viewer.shown_width - client.right));
    EXPECT_EQ(viewer.v_max, std::max(0, viewer.shown_height - client.bottom));
    EXPECT_EQ(bar_shown(window, Qt::Horizontal), viewer.h_max > 0);
    EXPECT_EQ(bar_shown(window, Qt::Vertical), viewer.v_max > 0);
}

void expect_idle(HWND window, int milliseconds) {
    SizeCounter counter;
    client_of(window)->installEventFilter(&counter);
    const long before = cpu_ticks();
    wait_in_loop(milliseconds);
    const long used = cpu_ticks() - before;
    client_of(window)->removeEventFilter(&counter);
    EXPECT_EQ(counter.sizes, 0) << "still laying out";
    // At 100 ticks a second, 1000 ms make 100 ticks, of which at most 12 may be used.
    const long ticks = sysconf(_SC_CLK_TCK) * milliseconds / 1000;
    EXPECT_LE(used, ticks / 8) << "clock ticks used idling, of " << ticks;
}
