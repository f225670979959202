// Message delivery on Qt's event loop. Every event reaches its window
// procedure when Qt delivers it, so there is no queue of our own: GetMessage
// runs Qt's loop until a quit is asked for, and PeekMessage lets Qt deliver
// whatever is pending. The quit is a flag rather than a queued message, so a
// pump running inside a handler can never take it away from GetMessage.
#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <climits>

#include "platform/qt/records.h"

namespace {

constexpr qint64 kLongestPump = 100;   // milliseconds

bool quit_requested = false;
QEventLoop* message_loop = nullptr;

}  // namespace

LRESULT deliver(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
    WindowRecord* record = live(window);
    if (!record) return 0;
    switch (record->kind) {
    case WindowKind::Main:
        return record->procedure ? record->procedure(window, message, wParam, lParam)
                                 : DefWindowProc(window, message, wParam, lParam);
    case WindowKind::Dialog: {
        const int16_t handled = record->dialog_procedure
                                    ? record->dialog_procedure(window, message, wParam, lParam)
                                    : int16_t{0};
        // An unanswered close asks the dialog to cancel, as Escape does.
        if (!handled && message == WM_CLOSE)
            return deliver(window, WM_COMMAND, static_cast<WPARAM>(IDCANCEL), 0);
        return handled;
    }
    default:
        return 0;
    }
}

LRESULT SendMessage(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
    return deliver(window, message, wParam, lParam);
}

LRESULT DefWindowProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
    (void)lParam;
    switch (message) {
    case WM_SYSCOMMAND:
        if (wParam == SC_CLOSE) SendMessage(window, WM_CLOSE, 0, 0);
        return 0;
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        BeginPaint(window, &paint);
        EndPaint(window, &paint);
        return 0;
    }
    case WM_DROPFILES:
        DragFinish(reinterpret_cast<HDROP>(wParam));
        return 0;
    default:
        return 0;
    }
}

bool message_loop_running() { return message_loop != nullptr; }

void PostQuitMessage(int) {
    quit_requested = true;
    if (message_loop) message_loop->exit(0);
}

int GetMessage(MSG* message, HWND, uint32_t, uint32_t) {
    if (!quit_requested) {
        QEventLoop loop;
        message_loop = &loop;
        loop.exec();
        message_loop = nullptr;
    }
    quit_requested = false;
    if (message) *message = MSG{nullptr, WM_QUIT, 0, 0};
    return 0;
}

// A pump calls PeekMessage until it says nothing was pending. Events that
// keep coming (a timer of 0 ms, a storm of repaints) must not hold the caller
// there for ever, so a run of busy answers ends after a short while.
bool PeekMessage(MSG* message, HWND, uint32_t, uint32_t, uint32_t) {
    static QElapsedTimer busy_since;
    if (message) *message = MSG{nullptr, WM_NULL, 0, 0};
    QAbstractEventDispatcher* dispatcher = QThread::currentThread()->eventDispatcher();
    if (!dispatcher) return false;
    const bool any = dispatcher->processEvents(QEventLoop::AllEvents);
    if (!any || (busy_since.isValid() && busy_since.elapsed() > kLongestPump)) {
        busy_since.invalidate();
        return false;
    }
    if (!busy_since.isValid()) busy_since.start();
    return true;
}

bool TranslateMessage(const MSG*) { return false; }

LRESULT DispatchMessage(const MSG* message) {
    if (!message || message->message == WM_NULL) return 0;
    return deliver(message->hwnd, message->message, message->wParam, message->lParam);
}

// --- timers: one QTimer per (window, id), repeating until killed

uintptr_t SetTimer(HWND window, uintptr_t id, uint32_t milliseconds, void*) {
    WindowRecord* record = live(window);
    if (!record || !record->widget) return 0;
    QTimer*& timer = record->timers[id];
    if (!timer) {
        timer = new QTimer(record->widget);
        QObject::connect(timer, &QTimer::timeout, timer, [window, id] {
            deliver(window, WM_TIMER, id, 0);
        });
    }
    timer->start(static_cast<int>(std::min<uint32_t>(milliseconds, INT_MAX)));
    return id;
}

bool KillTimer(HWND window, uintptr_t id) {
    WindowRecord* record = live(window);
    if (!record) return false;
    auto found = record->timers.find(id);
    if (found == record->timers.end()) return false;
    found->second->stop();
    found->second->deleteLater();
    record->timers.erase(found);
    return true;
}

void destroy_timers(WindowRecord* record) {
    for (auto& [id, timer] : record->timers) {
        timer->stop();
        timer->deleteLater();
    }
    record->timers.clear();
}
