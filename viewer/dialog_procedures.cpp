// The About and Slide Show dialogs. The Slide Show dialog edits the delay
// live: every move of its bar takes effect at once and closing keeps it.
#include <algorithm>

#include "viewer/viewer.h"

namespace {

bool closing_command(WPARAM wParam) { return wParam == IDOK || wParam == IDCANCEL; }

// Both controls are filled from the stored delay, so the bar and the number can't disagree. The
// last argument asks for signed output, since a negative delay can be held: show_current_file then
// starts no timer.
void show_delay(HWND dialog) {
    SetScrollPos(GetDlgItem(dialog, kDelayScrollBar), SB_CTL, viewer.slideshow_delay, true);
    SetDlgItemInt(dialog, kDelayNumber, viewer.slideshow_delay, true);
}

// Steps are worked out as int and limited before they are narrowed: from kMaxDelay - 2, a page
// right gives kMaxDelay + 3 and comes back as kMaxDelay. The default branch relies on the caller
// having let through no code above SB_BOTTOM.
int16_t new_delay(WPARAM code, int16_t thumb) {
    const int16_t delay = viewer.slideshow_delay;
    switch (code) {
    case SB_LINELEFT: return static_cast<int16_t>(std::max(delay - 1, int{kMinDelay}));
    case SB_LINERIGHT: return static_cast<int16_t>(std::min(delay + 1, int{kMaxDelay}));
    case SB_PAGELEFT: return static_cast<int16_t>(std::max(delay - 5, int{kMinDelay}));
    case SB_PAGERIGHT: return static_cast<int16_t>(std::min(delay + 5, int{kMaxDelay}));
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: return thumb;
    case SB_TOP: return kMinDelay;
    default: return kMaxDelay;   // SB_BOTTOM
    }
}

}  // namespace

int16_t ABOUTDLGPROC(HWND dialog, uint32_t message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        return 1;
    case WM_COMMAND:
        if (!closing_command(wParam)) return 0;
        EndDialog(dialog, 0);
        return 1;
    default:
        return 0;
    }
}

int16_t SLIDEDLGPROC(HWND dialog, uint32_t message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: {
        HWND bar = GetDlgItem(dialog, kDelayScrollBar);
        // The range goes in before the position, which would otherwise be held to the bar's
        // earlier range.
        SetScrollRange(bar, SB_CTL, kMinDelay, kMaxDelay, false);
        SetScrollPos(bar, SB_CTL, viewer.slideshow_delay, false);
        SetDlgItemInt(dialog, kDelayNumber, viewer.slideshow_delay, true);
        return 1;
    }
    case WM_HSCROLL:
        // SB_ENDSCROLL (8) follows when the bar is let go and lies above SB_BOTTOM (7). Without
        // this test new_delay would take it for its default and jump to kMaxDelay.
        if (wParam > SB_BOTTOM) return 0;
        // The cast restores the sign of the thumb position: a low word of 0xFFFF becomes -1.
        viewer.slideshow_delay = new_delay(wParam, static_cast<int16_t>(LOWORD(lParam)));
        show_delay(dialog);
        return 1;
    case WM_COMMAND:
        if (!closing_command(wParam)) return 0;
        EndDialog(dialog, 0);
        return 1;
    default:
        return 0;
    }
}
