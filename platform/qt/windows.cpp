// Top-level windows: one QWidget per window holding a menu bar, the client
// area and two scroll bars, laid out by hand so that the client area is
// exactly what is left. Each Qt event becomes one window-procedure call as it
// arrives.
//
// The window rectangle of the calls is the top-level widget's geometry grown
// by the style's frame and caption sizes, as GetSystemMetrics reports them, so
// MoveWindow and GetWindowRect agree with the arithmetic a program does.
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QUrl>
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

// Alt goes to the menu bar, as a system key; it is no WM_KEYUP.
void deliver_key_release(HWND handle, QKeyEvent* event) {
    if (event->isAutoRepeat()) return;
    if (event->key() == Qt::Key_Alt || event->key() == Qt::Key_AltGr ||
        event->key() == Qt::Key_Meta) return;
    deliver(handle, WM_KEYUP, virtual_key(event->key()), 0);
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
        deliver(handle_, WM_SIZE, top->isMaximized() ? SIZE_MAXIMIZED : SIZE_RESTORED,
                MAKELPARAM(static_cast<uint16_t>(width()), static_cast<uint16_t>(height())));
    }
    void focusInEvent(QFocusEvent*) override { deliver(handle_, WM_SETFOCUS, 0, 0); }
    void keyReleaseEvent(QKeyEvent* event) override { deliver_key_release(handle_, event); }
    bool focusNextPrevChild(bool) override { return false; }   // Tab is a key like others

private:
    HWND handle_;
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
        }
        setFocusProxy(client);
        setAttribute(Qt::WA_DeleteOnClose, false);
    }

    void lay_out() {
        WindowRecord* record = live(handle_);
        if (!record) return;
        const bool show_h = record->bars[SB_HORZ].maximum > record->bars[SB_HORZ].minimum;
        const bool show_v = record->bars[SB_VERT].maximum > record->bars[SB_VERT].minimum;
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

    QMenuBar* menu_bar = nullptr;
    ClientArea* client;
    QScrollBar* horizontal;
    QScrollBar* vertical;

protected:
    void resizeEvent(QResizeEvent*) override { lay_out(); }
    void closeEvent(QCloseEvent* event) override {
        event->ignore();
        if (close_allowed(handle_)) deliver(handle_, WM_SYSCOMMAND, SC_CLOSE, 0);
    }
    void changeEvent(QEvent* event) override {
        QWidget::changeEvent(event);
        if (event->type() != QEvent::WindowStateChange) return;
        auto* change = static_cast<QWindowStateChangeEvent*>(event);
        if (isMinimized()) {
            deliver(handle_, WM_SIZE, SIZE_MINIMIZED, 0);
        } else if (change->oldState() & Qt::WindowMinimized) {
            // Restoring keeps the size, so Qt sends no resize: tell the program.
            deliver(handle_, WM_SIZE, SIZE_RESTORED,
                    MAKELPARAM(static_cast<uint16_t>(client->width()),
                               static_cast<uint16_t>(client->height())));
        }
    }
    void keyReleaseEvent(QKeyEvent* event) override { deliver_key_release(handle_, event); }
    void dragEnterEvent(QDragEnterEvent* event) override {
        if (accepts(event->mimeData())) event->acceptProposedAction();
    }
    void dragMoveEvent(QDragMoveEvent* event) override {
        if (accepts(event->mimeData())) event->acceptProposedAction();
    }
    void dropEvent(QDropEvent* event) override {
        if (!accepts(event->mimeData())) return;
        auto* drop = new DropRecord;
        for (const QUrl& url : event->mimeData()->urls())
            if (url.isLocalFile()) drop->paths.push_back(url.toLocalFile().toStdString());
        event->acceptProposedAction();
        deliver(handle_, WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0);
    }

private:
    bool accepts(const QMimeData* data) const {
        WindowRecord* record = live(handle_);
        if (!record || !record->accept_drops || !data || !data->hasUrls()) return false;
        for (const QUrl& url : data->urls())
            if (url.isLocalFile()) return true;
        return false;
    }

    HWND handle_;
};

MainWidget* main_widget(HWND window) {
    WindowRecord* record = live(window);
    if (!record || record->kind != WindowKind::Main) return nullptr;
    return static_cast<MainWidget*>(record->widget.data());
}

struct FrameSizes { int frame_x, frame_y, caption; };

// The style's own frame and caption sizes. The window manager may draw other
// decorations around the window, but these stay the same from call to call,
// so a window sized with them gets exactly the client area it was meant to.
FrameSizes frame_sizes() {
    QStyle* style = QApplication::style();
    const int frame = style->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth);
    return {frame, frame, style->pixelMetric(QStyle::PM_TitleBarHeight)};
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

QSize client_size_for(int width, int height) {
    const FrameSizes f = frame_sizes();
    return {std::max(0, width - 2 * f.frame_x), std::max(0, height - f.caption - 2 * f.frame_y)};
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
        widget->menu_bar = new QMenuBar(widget);
        handle->menu = build_menu_bar(handle, found->menu_name.c_str(), widget->menu_bar);
    }
    handle->system_menu = build_system_menu(handle);
    connect_scroll_bar(widget->horizontal, handle, WM_HSCROLL, &handle->bars[SB_HORZ]);
    connect_scroll_bar(widget->vertical, handle, WM_VSCROLL, &handle->bars[SB_VERT]);
    widget->move(x, y);
    widget->resize(client_size_for(width, height));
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
        w->activateWindow();
        static_cast<MainWidget*>(w)->client->setFocus();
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
    w->move(x, y);
    w->resize(client_size_for(width, height));
    return true;
}

bool GetWindowRect(HWND window, RECT* rect) {
    MainWidget* w = main_widget(window);
    if (!w || !rect) return false;
    const FrameSizes f = frame_sizes();
    const QPoint corner = w->pos();
    rect->left = corner.x();
    rect->top = corner.y();
    rect->right = rect->left + w->width() + 2 * f.frame_x;
    rect->bottom = rect->top + w->height() + f.caption + 2 * f.frame_y;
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

int GetSystemMetrics(int index) {
    switch (index) {
    case SM_CXSCREEN: return QGuiApplication::primaryScreen()->geometry().width();
    case SM_CYSCREEN: return QGuiApplication::primaryScreen()->geometry().height();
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
    const bool was_shown = range->maximum > range->minimum;
    range->minimum = minimum;
    range->maximum = maximum;
    range->position = std::clamp(range->position, minimum, std::max(minimum, maximum));
    show_position(widget, *range);
    const bool shown = maximum > minimum;
    if (bar != SB_CTL && shown != was_shown) {
        // The client area changes size once the handler that asked has
        // returned, so its WM_SIZE does not arrive in the middle of it.
        QPointer<MainWidget> w = main_widget(window);
        QTimer::singleShot(0, w, [w] { if (w) w->lay_out(); });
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
