// Top-level windows: one QWidget per window holding a menu bar, the client
// area and two scroll bars, laid out by hand so that the client area is
// exactly what is left. Each Qt event becomes one window-procedure call as it
// arrives.
//
// The window rectangle of the calls holds the frame and caption that the
// window manager draws. Its top-left corner is kept here, as the program or
// the user last placed it, and the client window is put inside it by the
// frame extents measured on this desktop; the window manager's answers, which
// come when they come, only ever move the client back into that frame. A new
// window, whose frame is not known yet, has its frame placed instead, which
// every window manager honours (some shift a new client window that names its
// own place). The frame and caption sizes that GetSystemMetrics reports are
// the same measurement, so a window sized by them gets exactly the client
// area asked for. While the window is maximised, and for a moment around a
// change of its state, its place and frame are the window manager's: the
// window rectangle stays the one it comes back to.
//
// Scroll bars come and go with their ranges after the handler that set them
// has returned. A new window size is first laid out without bars, so the
// program's ranges only ever add bars until they settle with the fewest that
// the picture needs, whatever sizes came before (a window manager may answer
// with sizes already out of date). Should ranges set outside WM_SIZE switch
// the bars back and forth (a picture that fits with neither bar but not with
// one), both stay. Every change ends after a few WM_SIZE messages.
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/qt/records.h"

namespace {

struct WindowClass {
    WNDCLASS fields;
    std::string name;
    std::string menu_name;
};

std::vector<std::unique_ptr<WindowRecord>> all_records;
std::vector<WindowClass> classes;

WPARAM virtual_key(int key) {
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return 'A' + (key - Qt::Key_A);
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return '0' + (key - Qt::Key_0);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return VK_F1 + (key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Tab: return VK_TAB;
    case Qt::Key_Return: case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Delete: return VK_DELETE;
    default: return VK_OTHER;
    }
}

// Alt goes to the menu bar, as a system key; it is no WM_KEYUP. A release
// reaches the program only when this window had the key's press: a key that
// chose a menu item, or ended a dialog or the help window, belonged to them.
bool system_key(int key) {
    return key == Qt::Key_Alt || key == Qt::Key_AltGr || key == Qt::Key_Meta;
}

void note_key_press(HWND handle, QKeyEvent* event) {
    WindowRecord* record = live(handle);
    if (!record || event->isAutoRepeat() || system_key(event->key())) return;
    record->keys_down.insert(event->key());
}

void deliver_key_release(HWND handle, QKeyEvent* event) {
    WindowRecord* record = live(handle);
    if (!record || event->isAutoRepeat()) return;
    if (record->keys_down.erase(event->key()) == 0) return;
    deliver(handle, WM_KEYUP, virtual_key(event->key()), 0);
}

// A key held while the wheel turns or a button is pressed (Shift for a
// sideways turn, say) modified that turn or click: like a key that chose a
// menu item, its release is no key of its own.
void use_held_keys(HWND handle) {
    if (WindowRecord* record = live(handle)) record->keys_down.clear();
}

constexpr int kWheelNotch = 120;   // angle delta of one notch, in eighths of a degree

// A notch scrolls as many lines as the desktop says (three unless set
// otherwise), each one line step of the bar; Shift turns the wheel sideways.
// Fine-grained wheels add up to whole notches.
void deliver_wheel(HWND handle, QWheelEvent* event) {
    event->accept();
    use_held_keys(handle);
    WindowRecord* record = live(handle);
    if (!record) return;
    const QPoint delta = event->angleDelta();
    const bool sideways = event->modifiers() & Qt::ShiftModifier;
    const int turns[2] = {delta.x() + (sideways ? delta.y() : 0), sideways ? 0 : delta.y()};
    const int lines_per_notch = std::max(1, QApplication::wheelScrollLines());
    for (int bar : {SB_VERT, SB_HORZ}) {
        int& rest = record->wheel_rest[bar];
        rest += turns[bar];
        const int notches = rest / kWheelNotch;
        rest -= notches * kWheelNotch;
        // Turned away from the user, the wheel moves up (or left).
        const WPARAM code = notches > 0 ? SB_LINEUP : SB_LINEDOWN;
        const uint32_t message = bar == SB_VERT ? WM_VSCROLL : WM_HSCROLL;
        for (int i = 0; i < std::abs(notches) * lines_per_notch && live(handle); ++i)
            deliver(handle, message, code, 0);
    }
}

class ClientArea : public QWidget {
public:
    ClientArea(QWidget* parent, HWND handle) : QWidget(parent), handle_(handle) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        paint_window(handle_, painter, event->rect());
    }
    void resizeEvent(QResizeEvent*) override {
        WindowRecord* record = live(handle_);
        if (!record) return;
        if (record->class_style & (CS_HREDRAW | CS_VREDRAW)) {
            record->erase_pending = true;
            update();
        }
        QWidget* top = window();
        if (top->isMinimized()) return;
        ++record->size_messages;
        deliver(handle_, WM_SIZE, top->isMaximized() ? SIZE_MAXIMIZED : SIZE_RESTORED,
                MAKELPARAM(static_cast<uint16_t>(width()), static_cast<uint16_t>(height())));
        --record->size_messages;
    }
    void focusInEvent(QFocusEvent*) override { deliver(handle_, WM_SETFOCUS, 0, 0); }
    void focusOutEvent(QFocusEvent*) override {
        if (WindowRecord* record = live(handle_)) record->keys_down.clear();
    }
    void keyPressEvent(QKeyEvent* event) override { note_key_press(handle_, event); }
    void keyReleaseEvent(QKeyEvent* event) override { deliver_key_release(handle_, event); }
    void wheelEvent(QWheelEvent* event) override { deliver_wheel(handle_, event); }
    void mousePressEvent(QMouseEvent* event) override {
        use_held_keys(handle_);
        QWidget::mousePressEvent(event);
    }
    bool focusNextPrevChild(bool) override { return false; }   // Tab is a key like others

private:
    HWND handle_;
};

// What this desktop draws around a main window, as last measured from a
// mapped one. Until then the style's own frame and caption sizes stand in.
struct FrameExtents {
    int left, top, right, bottom;
    bool operator==(const FrameExtents&) const = default;
};

FrameExtents style_frame() {
    QStyle* style = QApplication::style();
    const int frame = style->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth);
    return {frame, frame + style->pixelMetric(QStyle::PM_TitleBarHeight), frame, frame};
}

FrameExtents& desktop_frame() {
    static FrameExtents extents = style_frame();
    return extents;
}

// The frame as a program sees it: the same width on the left and the right,
// the same height at the top and the bottom, with the caption above. The sums
// are what is drawn, so a window rectangle less these sizes is the client.
struct FrameSizes { int frame_x, frame_y, caption; };

FrameSizes frame_sizes() {
    const FrameExtents& e = desktop_frame();
    if (e.top >= e.bottom) return {(e.left + e.right) / 2, e.bottom, e.top - e.bottom};
    return {(e.left + e.right) / 2, (e.top + e.bottom) / 2, 0};
}

QSize client_size_for(int width, int height) {
    const FrameSizes f = frame_sizes();
    return {std::max(0, width - 2 * f.frame_x), std::max(0, height - f.caption - 2 * f.frame_y)};
}

QSize window_size_for(QSize client) {
    const FrameSizes f = frame_sizes();
    return {client.width() + 2 * f.frame_x, client.height() + f.caption + 2 * f.frame_y};
}

constexpr unsigned kHorizontalBar = 1, kVerticalBar = 2;
constexpr int kMostPassesAtOnce = 4;
constexpr int kFrameCheckDelays[] = {250, 1000};   // milliseconds after showing
constexpr int kLongestMapWait = 2000;              // milliseconds

bool range_shown(const ScrollRange& range) { return range.maximum > range.minimum; }

// The window manager answers each request for a position or size of the
// client window in its own time, and may report earlier ones after a later
// one was made. A report equal to the last request answers it; one equal to
// an earlier request still unanswered is late; any other is a change made by
// the user or the window manager, which the window then takes as its own.
// While a window manager takes a new window it may even put back the size
// the window was mapped with after later requests were answered: in that
// time every earlier request counts as unanswered, and a window left other
// than asked is asked again, a few times at most.
template <typename T>
struct Requests {
    T asked{};
    bool any = false;
    std::vector<T> unanswered;
};

constexpr size_t kUnansweredKept = 8;

template <typename T>
void ask(Requests<T>& requests, const T& value) {
    if (requests.any && value == requests.asked) return;
    if (requests.unanswered.size() == kUnansweredKept)
        requests.unanswered.erase(requests.unanswered.begin());
    if (requests.any) requests.unanswered.push_back(requests.asked);
    requests.asked = value;
    requests.any = true;
}

enum class Report { Answer, Late, Elsewhere };

// A change made elsewhere becomes the one asked for.
template <typename T>
Report classify(Requests<T>& requests, const T& reported, bool being_taken) {
    if (reported == requests.asked) {
        if (!being_taken) requests.unanswered.clear();
        return Report::Answer;
    }
    for (const T& earlier : requests.unanswered)
        if (earlier == reported) return Report::Late;
    requests.unanswered.clear();
    requests.asked = reported;
    return Report::Elsewhere;
}

// Whether a window manager runs on the screen: some client then redirects
// the root window's children, whatever hints it publishes (twm publishes
// none). Without an X server there is none.
bool window_manager_running() {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection) return false;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
        connection, xcb_get_window_attributes(connection, root), nullptr);
    const bool redirected =
        attributes && (attributes->all_event_masks & XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT);
    std::free(attributes);
    return redirected;
}

constexpr int kTakingTime = 1500;     // milliseconds after showing
constexpr int kAskAgainAfter = 100;   // milliseconds without news
constexpr int kMostAskedAgain = 3;
// A window manager's answer to a placement of the program's, and its moves
// and resizes around a change of the window's state (maximised, restored),
// come within these milliseconds.
constexpr int kAnswerTime = 500;
constexpr int kStateSettle = 400;

// Where the program or the user last put the window: the frame's corner, and
// the client window's place and size asked for.
struct Placement {
    QPoint origin;
    QPoint position;
    QSize size;
};

class MainWidget : public QWidget {
public:
    explicit MainWidget(HWND handle) : handle_(handle) {
        client = new ClientArea(this, handle);
        horizontal = new QScrollBar(Qt::Horizontal, this);
        vertical = new QScrollBar(Qt::Vertical, this);
        for (QScrollBar* bar : {horizontal, vertical}) {
            bar->setFocusPolicy(Qt::NoFocus);
            bar->hide();
            bar->installEventFilter(this);
        }
        setFocusProxy(client);
        setAttribute(Qt::WA_DeleteOnClose, false);
        ask_again_.setSingleShot(true);
        connect(&ask_again_, &QTimer::timeout, this, [this] { ask_again(); });
        for (QTimer* timer : {&settle_, &restore_, &measure_later_}) timer->setSingleShot(true);
        connect(&settle_, &QTimer::timeout, this, [this] {
            if (!in_flux()) settled_ = placement();
        });
        connect(&restore_, &QTimer::timeout, this, [this] { restore_placement(); });
        connect(&measure_later_, &QTimer::timeout, this, [this] { measure_frame(); });
    }

    // The whole menu bar fits on one row at the smallest width.
    void set_menu_bar(QMenuBar* bar) {
        menu_bar = bar;
        bar->installEventFilter(this);
        setMinimumWidth(bar->sizeHint().width());
    }

    // The program changed what it shows: the bars may settle afresh.
    void new_showing() {
        visited_ = 1u << shown_;
        keep_bars_ = false;
    }

    // Lays out again once the handler that changed a range has returned, so
    // that its WM_SIZE does not arrive in the middle of it.
    void lay_out_soon() {
        if (layout_pending_) return;
        layout_pending_ = true;
        QTimer::singleShot(0, this, [this] {
            if (layout_pending_) lay_out();
        });
    }

    // Without bars (a new size), or with those whose ranges are not empty.
    void lay_out(bool bare = false) {
        layout_pending_ = false;
        WindowRecord* record = live(handle_);
        if (!record) return;
        unsigned wanted = (range_shown(record->bars[SB_HORZ]) ? kHorizontalBar : 0) |
                          (range_shown(record->bars[SB_VERT]) ? kVerticalBar : 0);
        if (bare) {
            wanted = 0;
            keep_bars_ = false;
            visited_ = 0;
        }
        // Back at bars already had at this size: the ranges chase each other.
        if (!keep_bars_ && wanted != shown_ && (visited_ & (1u << wanted))) keep_bars_ = true;
        if (keep_bars_) wanted |= shown_;
        visited_ |= 1u << wanted;
        shown_ = wanted;

        const bool show_h = shown_ & kHorizontalBar, show_v = shown_ & kVerticalBar;
        const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
        const int top = menu_bar ? menu_bar->sizeHint().height() : 0;
        const int w = width(), h = height();
        const int client_w = std::max(0, w - (show_v ? extent : 0));
        const int client_h = std::max(0, h - top - (show_h ? extent : 0));
        if (menu_bar) menu_bar->setGeometry(0, 0, w, top);
        horizontal->setGeometry(0, top + client_h, client_w, extent);
        vertical->setGeometry(client_w, top, extent, client_h);
        horizontal->setPageStep(std::max(1, client_w));
        vertical->setPageStep(std::max(1, client_h));
        horizontal->setVisible(show_h);
        vertical->setVisible(show_v);
        client->setGeometry(0, top, client_w, client_h);
    }

    // Puts the client window of this size inside the frame at frame_origin.
    // Until the window has been framed, the frame it will get is a guess, so
    // the place asked for is the frame's own: every window manager puts a
    // new frame where it is asked to, while some shift a new client window
    // that asks for a place of its own.
    void place(QSize size) {
        const FrameExtents& e = desktop_frame();
        const QPoint at = frame_origin + QPoint(e.left, e.top);
        size = size.expandedTo(minimumSize()).boundedTo(maximumSize());
        ask(positions_, at);
        ask(sizes_, size);
        settled_ = placement();
        if (framed_) {
            placed_at_.start();
            setGeometry(QRect(at, size));
        } else if (!isVisible()) {
            resize(size);
            move(frame_origin);
        }
        // Shown but not yet framed: the request goes out with the frame.
    }

    // Each time the window is shown: waits, without taking user input, until
    // the window manager has mapped it (at once without one), then measures
    // its frame.
    void wait_until_mapped() {
        QWindow* window = windowHandle();
        if (window && !window->isExposed()) {
            QEventLoop wait;
            QTimer::singleShot(kLongestMapWait, &wait, &QEventLoop::quit);
            waiting_for_map_ = &wait;
            wait.exec(QEventLoop::ExcludeUserInputEvents);
            waiting_for_map_ = nullptr;
        }
        shown_at_.start();
        measure_frame(true);
        for (int delay : kFrameCheckDelays)
            QTimer::singleShot(delay, this, [this] { measure_frame(); });
    }

    // A frame other than the one assumed moves the client back into the
    // frame the program placed. When the window is shown its rectangle
    // stays as asked for; later (a window manager that publishes its frame
    // late, or changes it) the client area stays, which a program sized
    // from the sizes it was told.
    //
    // A window manager frames a new window a moment after it has mapped it.
    // Until the frame shows (or it is clear that none will: no window
    // manager, or a frameless one), the window is where its frame was put,
    // and what the program asks for waits.
    void measure_frame(bool keep_window_rect = false) {
        frame_check_pending_ = false;
        QWindow* window = windowHandle();
        if (!window || !isVisible() || !window->isExposed()) return;
        const QMargins m = window->frameMargins();
        const FrameExtents measured{m.left(), m.top(), m.right(), m.bottom()};
        if (!framed_) {
            const bool waited = shown_at_.isValid() && shown_at_.elapsed() >= kFrameCheckDelays[0];
            if (m.isNull() && !waited && window_manager_running()) return;
            framed_ = true;
            // A size the program gave since it made the window was worked
            // out from the frame sizes it was told: its client area stands.
            keep_window_rect = !moved_by_program;
        } else if (measured == desktop_frame()) {
            return;
        } else if (in_flux() || settle_.isActive()) {
            // A maximised window's frame is not the desktop's, and one the
            // window manager is still moving or sizing (fluxbox maximises
            // in two steps, with a frame of its own for each) may be about
            // to be maximised.
            measure_later_.start(kStateSettle);
            return;
        }
        const QSize window_size = window_size_for(sizes_.asked);
        desktop_frame() = measured;
        if (isMaximized() || isMinimized() || isFullScreen()) return;
        place(keep_window_rect ? client_size_for(window_size.width(), window_size.height())
                               : sizes_.asked);
    }

    // The client size last asked for, or made by the user or window manager.
    QSize client_size() const { return sizes_.asked; }

    QPoint frame_origin;
    bool moved_by_program = false;   // MoveWindow since the window was made
    QMenuBar* menu_bar = nullptr;
    ClientArea* client;
    QScrollBar* horizontal;
    QScrollBar* vertical;

protected:
    void resizeEvent(QResizeEvent*) override {
        if (!in_flux()) {
            const Report report = classify(sizes_, size(), being_taken());
            if (report == Report::Late) ask_again_soon();
            if (report == Report::Elsewhere) settle_.start(kStateSettle);
        }
        lay_out(true);
        // Then the bars that the ranges ask for, before anything is painted:
        // each pass runs after the WM_SIZE handler of the one before returned.
        lay_out();
        for (int pass = 0; pass < kMostPassesAtOnce && layout_pending_; ++pass) lay_out();
        measure_frame_soon();
    }
    // A move that answers no placement of ours was made by the user or the
    // window manager: the frame is where they put it. Before its frame is
    // known the window is where its frame was put, and a maximised window is
    // the window manager's until it is restored.
    void moveEvent(QMoveEvent*) override {
        measure_frame_soon();
        if (!framed_ || in_flux()) return;
        const Report report = classify(positions_, geometry().topLeft(), being_taken());
        if (report == Report::Late) ask_again_soon();
        if (report != Report::Elsewhere) return;
        // A window manager that moves a window the program has just placed
        // (jwm keeps a tall one clear of its tray by its own measure) shows it
        // elsewhere, but the place stays the program's.
        if (placed_at_.isValid() && placed_at_.elapsed() < kAnswerTime) return;
        const FrameExtents& e = desktop_frame();
        frame_origin = positions_.asked - QPoint(e.left, e.top);
        settle_.start(kStateSettle);
    }
    void showEvent(QShowEvent*) override {
        if (windowHandle()) windowHandle()->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress) use_held_keys(handle_);
        if (event->type() == QEvent::Wheel && watched != windowHandle()) {
            deliver_wheel(handle_, static_cast<QWheelEvent*>(event));
            return true;
        }
        if (event->type() == QEvent::Expose && watched == windowHandle()) {
            if (waiting_for_map_ && windowHandle()->isExposed()) waiting_for_map_->quit();
            measure_frame_soon();
        }
        return false;
    }
    // The desktop's close button cannot be grayed with the Close item: a
    // close asked for while that item is grayed comes as from outside the
    // program, which closes the window (and ends a decode under way at its
    // next pump) rather than letting the user's close vanish.
    void closeEvent(QCloseEvent* event) override {
        event->ignore();
        if (close_allowed(handle_))
            deliver(handle_, WM_SYSCOMMAND, SC_CLOSE, 0);
        else
            deliver(handle_, WM_CLOSE, 0, 0);
    }
    void changeEvent(QEvent* event) override {
        QWidget::changeEvent(event);
        if (event->type() != QEvent::WindowStateChange) return;
        auto* change = static_cast<QWindowStateChangeEvent*>(event);
        state_changed_.start();
        if (isMaximized() || isFullScreen()) {
            // Some window managers (xfwm4) resize the window before they say
            // it is maximised: that was no placement of the user's.
            if (settle_.isActive()) use_placement(settled_);
            settle_.stop();
        } else if (change->oldState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) {
            restore_.start(kStateSettle);
        }
        if (isMinimized()) {
            deliver(handle_, WM_SIZE, SIZE_MINIMIZED, 0);
        } else if (change->oldState() & Qt::WindowMinimized) {
            // Restoring keeps the size, so Qt sends no resize: tell the program.
            deliver(handle_, WM_SIZE, SIZE_RESTORED,
                    MAKELPARAM(static_cast<uint16_t>(client->width()),
                               static_cast<uint16_t>(client->height())));
        }
    }
    void keyPressEvent(QKeyEvent* event) override { note_key_press(handle_, event); }
    void keyReleaseEvent(QKeyEvent* event) override { deliver_key_release(handle_, event); }
    void wheelEvent(QWheelEvent* event) override { deliver_wheel(handle_, event); }
    // Dropped files are read, never taken: a drop is accepted as a copy, so
    // that no source deletes the user's file as after a move, and a source
    // that offers no copy is refused.
    void dragEnterEvent(QDragEnterEvent* event) override { accept_as_copy(event); }
    void dragMoveEvent(QDragMoveEvent* event) override { accept_as_copy(event); }
    void dropEvent(QDropEvent* event) override {
        if (!accept_as_copy(event)) return;
        auto* drop = new DropRecord;
        for (const QUrl& url : event->mimeData()->urls())
            if (url.isLocalFile()) drop->paths.push_back(url.toLocalFile().toStdString());
        deliver(handle_, WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0);
    }

private:
    bool accept_as_copy(QDropEvent* event) const {
        if (!accepts(event->mimeData()) || !(event->possibleActions() & Qt::CopyAction)) {
            event->ignore();
            return false;
        }
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return true;
    }

    bool accepts(const QMimeData* data) const {
        WindowRecord* record = live(handle_);
        if (!record || !record->accept_drops || !data || !data->hasUrls()) return false;
        for (const QUrl& url : data->urls())
            if (url.isLocalFile()) return true;
        return false;
    }

    bool being_taken() const { return shown_at_.isValid() && shown_at_.elapsed() < kTakingTime; }

    void ask_again_soon() {
        if (asked_again_ >= kMostAskedAgain) return;
        ask_again_.start(kAskAgainAfter);
    }

    void ask_again() {
        const QRect asked(positions_.asked, sizes_.asked);
        if (!framed_ || !being_taken() || geometry() == asked || in_flux()) return;
        ++asked_again_;
        setGeometry(asked);
    }

    // Maximised, minimised or full screen, or just changed from one of them:
    // the window manager is moving and sizing the window.
    bool in_flux() const {
        return isMaximized() || isMinimized() || isFullScreen() ||
               (state_changed_.isValid() && state_changed_.elapsed() < kStateSettle);
    }

    Placement placement() const { return {frame_origin, positions_.asked, sizes_.asked}; }

    void use_placement(const Placement& p) {
        frame_origin = p.origin;
        positions_.asked = p.position;
        sizes_.asked = p.size;
        positions_.unanswered.clear();
        sizes_.unanswered.clear();
    }

    // A restored window has the place and size it had before it was
    // maximised, as the window manager puts it back; the frame it had then
    // is measured again.
    void restore_placement() {
        if (in_flux()) {
            if (!isMaximized() && !isMinimized() && !isFullScreen()) restore_.start(kStateSettle);
            return;
        }
        use_placement(settled_);
        measure_frame();
    }

    void measure_frame_soon() {
        if (frame_check_pending_) return;
        frame_check_pending_ = true;
        QTimer::singleShot(0, this, [this] { measure_frame(); });
    }

    HWND handle_;
    unsigned shown_ = 0;             // kHorizontalBar | kVerticalBar
    unsigned visited_ = 1;           // bar states had since the size was new
    bool keep_bars_ = false;
    bool layout_pending_ = false;
    bool frame_check_pending_ = false;
    bool framed_ = false;            // shown, and its frame is known
    Requests<QPoint> positions_;
    Requests<QSize> sizes_;
    QElapsedTimer shown_at_;
    QElapsedTimer placed_at_;        // the program's last placement sent
    QElapsedTimer state_changed_;
    Placement settled_;              // the placement to come back to
    QTimer settle_;                  // takes a move or resize made elsewhere as settled
    QTimer restore_;
    QTimer measure_later_;
    QTimer ask_again_;
    int asked_again_ = 0;
    QEventLoop* waiting_for_map_ = nullptr;
};

MainWidget* main_widget(HWND window) {
    WindowRecord* record = live(window);
    if (!record || record->kind != WindowKind::Main) return nullptr;
    return static_cast<MainWidget*>(record->widget.data());
}

int menu_bar_height() {
    for (const auto& record : all_records) {
        if (!record->alive || record->kind != WindowKind::Main) continue;
        if (MainWidget* w = main_widget(record.get()); w && w->menu_bar)
            return w->menu_bar->sizeHint().height();
    }
    QMenuBar probe;
    probe.addMenu("&File");
    return probe.sizeHint().height();
}
}  // namespace

WindowRecord* live(HWND window) { return window && window->alive ? window : nullptr; }

HWND new_record(WindowKind kind) {
    all_records.push_back(std::make_unique<WindowRecord>());
    all_records.back()->kind = kind;
    return all_records.back().get();
}

bool same_name(const char* a, const char* b) {
    if (!a || !b) return false;
    return QString::fromUtf8(a).compare(QString::fromUtf8(b), Qt::CaseInsensitive) == 0;
}

uint16_t RegisterClass(const WNDCLASS* window_class) {
    if (!window_class || !window_class->lpszClassName) return 0;
    for (const WindowClass& c : classes)
        if (same_name(c.name.c_str(), window_class->lpszClassName)) return 0;
    WindowClass c{*window_class, window_class->lpszClassName,
                  window_class->lpszMenuName ? window_class->lpszMenuName : ""};
    classes.push_back(c);
    return static_cast<uint16_t>(classes.size());
}

HWND CreateWindowEx(uint32_t ex_style, const char* class_name, const char* title, uint32_t style,
                    int x, int y, int width, int height, HWND parent, HMENU, HINSTANCE instance,
                    void* param) {
    const WindowClass* found = nullptr;
    for (const WindowClass& c : classes)
        if (same_name(c.name.c_str(), class_name)) found = &c;
    if (!found) return nullptr;

    HWND handle = new_record(WindowKind::Main);
    handle->procedure = found->fields.lpfnWndProc;
    handle->class_style = found->fields.style;
    handle->class_name = found->name;
    handle->parent = parent;
    auto* widget = new MainWidget(handle);
    handle->widget = widget;
    widget->setWindowTitle(QString::fromUtf8(title ? title : ""));
    if (found->fields.hIcon) widget->setWindowIcon(QIcon(found->fields.hIcon->pixmap));
    if (found->fields.hCursor) widget->client->setCursor(found->fields.hCursor->cursor);
    if (!found->menu_name.empty()) {
        auto* bar = new QMenuBar(widget);
        handle->menu = build_menu_bar(handle, found->menu_name.c_str(), bar);
        widget->set_menu_bar(bar);
    }
    handle->system_menu = build_system_menu(handle);
    connect_scroll_bar(widget->horizontal, handle, WM_HSCROLL, &handle->bars[SB_HORZ]);
    connect_scroll_bar(widget->vertical, handle, WM_VSCROLL, &handle->bars[SB_VERT]);
    widget->frame_origin = QPoint(x, y);
    widget->place(client_size_for(width, height));
    widget->lay_out();

    CREATESTRUCT create{param, instance, handle->menu, parent, height, width, y, x,
                        style, title, class_name, ex_style};
    if (deliver(handle, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
        DestroyWindow(handle);
        return nullptr;
    }
    return handle;
}

bool DestroyWindow(HWND window) {
    WindowRecord* record = live(window);
    if (!record) return false;
    deliver(window, WM_DESTROY, 0, 0);
    for (HWND child : record->children)
        if (WindowRecord* c = live(child)) c->alive = false;
    destroy_timers(record);
    record->alive = false;
    if (record->widget && record->kind == WindowKind::Main) {
        record->widget->hide();
        record->widget->deleteLater();
    }
    return true;
}

HWND FindWindow(const char* class_name, const char* title) {
    for (auto it = all_records.rbegin(); it != all_records.rend(); ++it) {
        WindowRecord* record = it->get();
        if (!record->alive || record->kind != WindowKind::Main || !record->widget) continue;
        if (class_name && !same_name(record->class_name.c_str(), class_name)) continue;
        if (title && record->widget->windowTitle() != QString::fromUtf8(title)) continue;
        return record;
    }
    return nullptr;
}

bool IsWindow(HWND window) { return live(window) != nullptr; }

bool ShowWindow(HWND window, int show_state) {
    WindowRecord* record = live(window);
    if (!record || !record->widget) return false;
    QWidget* w = record->widget;
    const bool was_visible = w->isVisible();
    switch (show_state) {
    case SW_HIDE: w->hide(); break;
    case SW_SHOWMINIMIZED: w->showMinimized(); break;
    case SW_SHOWMAXIMIZED: w->showMaximized(); break;
    case SW_SHOWNORMAL: case SW_RESTORE: w->showNormal(); break;
    default: w->show(); break;
    }
    if (show_state != SW_HIDE && record->kind == WindowKind::Main) {
        auto* main = static_cast<MainWidget*>(w);
        if (!was_visible) main->wait_until_mapped();
        w->activateWindow();
        main->client->setFocus();
    }
    return was_visible;
}

void UpdateWindow(HWND window) {
    if (MainWidget* w = main_widget(window); w && w->isVisible()) w->client->repaint();
}

void SetWindowText(HWND window, const char* text) {
    WindowRecord* record = live(window);
    if (!record || !record->widget) return;
    const QString t = QString::fromUtf8(text ? text : "");
    if (record->kind == WindowKind::Control) {
        record->widget->setProperty("text", t);
    } else {
        record->widget->setWindowTitle(t);
    }
}

int GetWindowText(HWND window, char* text, int size) {
    if (!text || size <= 0) return 0;
    text[0] = 0;
    WindowRecord* record = live(window);
    if (!record || !record->widget) return 0;
    const QByteArray t = (record->kind == WindowKind::Control
                              ? record->widget->property("text").toString()
                              : record->widget->windowTitle()).toUtf8();
    lstrcpyn(text, t.constData(), size);
    return static_cast<int>(std::strlen(text));
}

bool MoveWindow(HWND window, int x, int y, int width, int height, bool) {
    MainWidget* w = main_widget(window);
    if (!w) return false;
    w->frame_origin = QPoint(x, y);
    w->moved_by_program = true;
    w->place(client_size_for(width, height));
    return true;
}

bool GetWindowRect(HWND window, RECT* rect) {
    MainWidget* w = main_widget(window);
    if (!w || !rect) return false;
    const QSize size = window_size_for(w->client_size());
    *rect = RECT{w->frame_origin.x(), w->frame_origin.y(), w->frame_origin.x() + size.width(),
                 w->frame_origin.y() + size.height()};
    return true;
}

QWidget* client_area(HWND window) {
    WindowRecord* record = live(window);
    if (!record || !record->widget) return nullptr;
    return record->kind == WindowKind::Main ? main_widget(window)->client : record->widget.data();
}

bool GetClientRect(HWND window, RECT* rect) {
    QWidget* area = client_area(window);
    if (!area || !rect) return false;
    *rect = RECT{0, 0, area->width(), area->height()};
    return true;
}

bool IsIconic(HWND window) {
    WindowRecord* record = live(window);
    return record && record->widget && record->widget->isMinimized();
}

bool InvalidateRect(HWND window, const RECT* rect, bool erase) {
    MainWidget* w = main_widget(window);
    if (!w) return false;
    if (erase) window->erase_pending = true;
    if (rect)
        w->client->update(QRect(QPoint(rect->left, rect->top), QPoint(rect->right - 1, rect->bottom - 1)));
    else
        w->client->update();
    return true;
}

// The screen's size is what the desktop leaves to windows (its work area,
// less the panels), so that a window fitted to it lies clear of them.
int GetSystemMetrics(int index) {
    switch (index) {
    case SM_CXSCREEN: return QGuiApplication::primaryScreen()->availableGeometry().width();
    case SM_CYSCREEN: return QGuiApplication::primaryScreen()->availableGeometry().height();
    case SM_CXVSCROLL:
    case SM_CYHSCROLL: return QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    case SM_CYCAPTION: return frame_sizes().caption;
    case SM_CXFRAME: return frame_sizes().frame_x;
    case SM_CYFRAME: return frame_sizes().frame_y;
    case SM_CYMENU: return menu_bar_height();
    default: return 0;
    }
}

// --- scroll bars

namespace {

QScrollBar* bar_widget(HWND window, int bar, ScrollRange** range) {
    WindowRecord* record = live(window);
    if (!record) return nullptr;
    if (bar == SB_CTL) {
        if (record->kind != WindowKind::Control) return nullptr;
        *range = &record->control_bar;
        return qobject_cast<QScrollBar*>(record->widget.data());
    }
    MainWidget* w = main_widget(window);
    if (!w || (bar != SB_HORZ && bar != SB_VERT)) return nullptr;
    *range = &record->bars[bar];
    return bar == SB_HORZ ? w->horizontal : w->vertical;
}

void show_position(QScrollBar* bar, const ScrollRange& range) {
    const QSignalBlocker quiet(bar);
    bar->setRange(range.minimum, std::max(range.minimum, range.maximum));
    bar->setValue(range.position);
    bar->setSliderPosition(range.position);
}

}  // namespace

int SetScrollRange(HWND window, int bar, int minimum, int maximum, bool) {
    ScrollRange* range = nullptr;
    QScrollBar* widget = bar_widget(window, bar, &range);
    if (!widget) return 0;
    const bool was_shown = range_shown(*range);
    range->minimum = minimum;
    range->maximum = maximum;
    range->position = std::clamp(range->position, minimum, std::max(minimum, maximum));
    show_position(widget, *range);
    if (bar != SB_CTL) {
        MainWidget* w = main_widget(window);
        if (window->size_messages == 0 && range_shown(*range) != was_shown) w->new_showing();
        w->lay_out_soon();
    }
    return 1;
}

int SetScrollPos(HWND window, int bar, int position, bool) {
    ScrollRange* range = nullptr;
    QScrollBar* widget = bar_widget(window, bar, &range);
    if (!widget) return 0;
    const int old = range->position;
    range->position = std::clamp(position, range->minimum, std::max(range->minimum, range->maximum));
    show_position(widget, *range);
    return old;
}

int GetScrollPos(HWND window, int bar) {
    ScrollRange* range = nullptr;
    return bar_widget(window, bar, &range) ? range->position : 0;
}

bool GetScrollRange(HWND window, int bar, int* minimum, int* maximum) {
    ScrollRange* range = nullptr;
    if (!bar_widget(window, bar, &range)) return false;
    if (minimum) *minimum = range->minimum;
    if (maximum) *maximum = range->maximum;
    return true;
}

void connect_scroll_bar(QScrollBar* bar, HWND target, uint32_t message, ScrollRange* range) {
    QObject::connect(bar, &QAbstractSlider::actionTriggered, bar, [=](int action) {
        WPARAM code;
        switch (action) {
        case QAbstractSlider::SliderSingleStepSub: code = SB_LINEUP; break;
        case QAbstractSlider::SliderSingleStepAdd: code = SB_LINEDOWN; break;
        case QAbstractSlider::SliderPageStepSub: code = SB_PAGEUP; break;
        case QAbstractSlider::SliderPageStepAdd: code = SB_PAGEDOWN; break;
        case QAbstractSlider::SliderToMinimum: code = SB_TOP; break;
        case QAbstractSlider::SliderToMaximum: code = SB_BOTTOM; break;
        case QAbstractSlider::SliderMove: code = SB_THUMBTRACK; break;
        default: return;
        }
        const auto thumb = static_cast<uint16_t>(bar->sliderPosition());
        if (!live(target)) return;
        deliver(target, message, code, MAKELPARAM(thumb, 0));
        // While the thumb is dragged it follows the mouse; otherwise it stands
        // where the program put it.
        if (code != SB_THUMBTRACK && live(target)) bar->setSliderPosition(range->position);
    });
    QObject::connect(bar, &QAbstractSlider::sliderReleased, bar, [=] {
        const auto thumb = static_cast<uint16_t>(bar->sliderPosition());
        if (!live(target)) return;
        deliver(target, message, SB_THUMBPOSITION, MAKELPARAM(thumb, 0));
        if (!live(target)) return;
        deliver(target, message, SB_ENDSCROLL, 0);
        if (live(target)) show_position(bar, *range);
    });
}

bool ScrollWindow(HWND window, int dx, int dy, const RECT*, const RECT*) {
    MainWidget* w = main_widget(window);
    if (!w) return false;
    window->erase_pending = true;
    w->client->scroll(dx, dy);
    return true;
}

// --- drops

void DragAcceptFiles(HWND window, bool accept) {
    WindowRecord* record = live(window);
    if (!record || !record->widget) return;
    record->accept_drops = accept;
    record->widget->setAcceptDrops(accept);
}

uint32_t DragQueryFile(HDROP drop, uint32_t index, char* buffer, uint32_t size) {
    if (!drop) return 0;
    if (index >= 0xFFFF) return static_cast<uint32_t>(drop->paths.size());
    if (index >= drop->paths.size()) return 0;
    const std::string& path = drop->paths[index];
    if (!buffer || size == 0) return static_cast<uint32_t>(path.size());
    lstrcpyn(buffer, path.c_str(), static_cast<int>(std::min<uint32_t>(size, 0x7FFFFFFF)));
    return static_cast<uint32_t>(std::strlen(buffer));
}

void DragFinish(HDROP drop) { delete drop; }
