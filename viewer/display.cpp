// Showing the picture: painting through a palette made from its own colour
// table, repainting when the palette may have been disturbed, scrolling a
// picture larger than the window, and sizing the window to a new picture.
//
// A fresh palette is made at every paint and the previous one deleted, so a
// palette always matches the picture on display.
#include <algorithm>

#include "platform/memory.h"
#include "decoder/decoder.h"
#include "viewer/viewer.h"

namespace {

constexpr int kLineStep = 8;

const BITMAPINFOHEADER& header_of(const void* image) {
    return *static_cast<const BITMAPINFOHEADER*>(image);
}

int16_t low_16(int32_t value) { return static_cast<int16_t>(value & 0xFFFF); }

}  // namespace

// Builds a logical palette from the colour table behind the header. A picture that states no used
// colours gets the stock palette; nullptr means that the palette could not be made. The caller
// must keep the image locked during the call.
HPALETTE create_image_palette(const void* locked_image) {
    const BITMAPINFOHEADER& header = header_of(locked_image);
    if (header.biClrUsed == 0) return GetStockObject(DEFAULT_PALETTE);
    const uint16_t count = static_cast<uint16_t>(header.biClrUsed & 0xFFFF);
    // LOGPALETTE already contains one entry, hence count - 1: 256 colours take 8 + 255 * 4 = 1028
    // bytes.
    const uint32_t bytes = sizeof(LOGPALETTE) + (count - 1u) * sizeof(PALETTEENTRY);
    // The size is passed on in 16 bits below. A larger one would be cut there, and the loop would
    // write past the end of the block.
    if (bytes > 0xFFFF) return nullptr;
    HLOCAL block = LocalAlloc(LMEM_FIXED, static_cast<uint16_t>(bytes));
    if (!block) return nullptr;
    auto* palette = static_cast<LOGPALETTE*>(LocalLock(block));
    if (!palette) {
        LocalFree(block);
        return nullptr;
    }
    palette->palVersion = 0x300;
    palette->palNumEntries = count;
    // The colour table starts right after the header, whose length is given by biSize.
    const auto* colours = reinterpret_cast<const RGBQUAD*>(
        static_cast<const uint8_t*>(locked_image) + header.biSize);
    for (uint16_t i = 0; i < count; ++i) {
        // Copied field by field because RGBQUAD stores blue first and PALETTEENTRY red first.
        palette->palPalEntry[i] =
            PALETTEENTRY{colours[i].rgbRed, colours[i].rgbGreen, colours[i].rgbBlue, 0};
    }
    HPALETTE made = CreatePalette(palette);
    // CreatePalette has taken its own copy of the entries, so the block can go whether it
    // succeeded or not.
    LocalUnlock(block);
    LocalFree(block);
    return made;
}

void paint_window_image(HWND window) {
    PAINTSTRUCT paint;
    // BeginPaint and EndPaint frame every path, also with no picture: they mark the area as
    // painted, and without them WM_PAINT would keep coming.
    HDC dc = BeginPaint(window, &paint);
    if (viewer.shown_image != 0) {
        void* image = GlobalLock(viewer.shown_image);
        if (image) {
            if (viewer.image_palette != nullptr) {
                // The palette that ours displaced is selected back first, since a palette must not
                // be deleted while a device context has it selected.
                SelectPalette(dc, viewer.displaced_palette, false);
                DeleteObject(viewer.image_palette);
            }
            viewer.image_palette = create_image_palette(image);
            viewer.displaced_palette = SelectPalette(dc, viewer.image_palette, false);
            // Realizing maps the palette to the screen's colours and has to come before the pixels
            // are drawn.
            RealizePalette(dc);
            const BITMAPINFOHEADER& header = header_of(image);
            // The whole picture is drawn at a negative offset and clipped by the window: with
            // h_pos at 40, column 40 falls on the left edge.
            SetDIBitsToDevice(dc, -viewer.h_pos, -viewer.v_pos,
                              static_cast<unsigned>(header.biWidth),
                              static_cast<unsigned>(header.biHeight), 0, 0, 0,
                              static_cast<unsigned>(header.biHeight), pixel_address(image, 0, 0),
                              static_cast<const BITMAPINFO*>(image), DIB_RGB_COLORS);
            GlobalUnlock(viewer.shown_image);
        }
    }
    EndPaint(window, &paint);
}

void palette_changed(HWND window, HWND changer) {
    // The window's own change is ignored. Painting realizes the palette, which can raise this
    // message again, so answering it would repaint without end.
    if (changer != window) InvalidateRect(window, nullptr, false);
}

void focus_gained(HWND window) { InvalidateRect(window, nullptr, false); }

// The scroll maximum is the part of the picture that doesn't fit: 800 pixels in a client width of
// 500 give h_max 300, and an old h_pos of 350 is pulled back to 300. A picture that fits gives 0,
// and the empty range hides the bar. A page is a quarter of the client size.
void size_changed(HWND window, int client_width, int client_height) {
    const int16_t height_over = static_cast<int16_t>(viewer.shown_height - client_height);
    const int16_t width_over = static_cast<int16_t>(viewer.shown_width - client_width);
    viewer.v_max = height_over > 0 ? height_over : int16_t{0};
    viewer.h_max = width_over > 0 ? width_over : int16_t{0};
    SetScrollRange(window, SB_VERT, 0, viewer.v_max, false);
    SetScrollRange(window, SB_HORZ, 0, viewer.h_max, false);
    viewer.v_pos = std::min(viewer.v_pos, viewer.v_max);
    viewer.h_pos = std::min(viewer.h_pos, viewer.h_max);
    SetScrollPos(window, SB_VERT, viewer.v_pos, true);
    SetScrollPos(window, SB_HORZ, viewer.h_pos, true);
    viewer.v_page = static_cast<int16_t>(client_height >> 2);
    viewer.h_page = static_cast<int16_t>(client_width >> 2);
}

void scroll(HWND window, int bar, WPARAM code, uint16_t thumb) {
    // A reference, so that the assignment near the end updates the field of the bar in use.
    int16_t& position = bar == SB_HORZ ? viewer.h_pos : viewer.v_pos;
    const int16_t maximum = bar == SB_HORZ ? viewer.h_max : viewer.v_max;
    const int16_t page = bar == SB_HORZ ? viewer.h_page : viewer.v_page;

    // Worked out in full width, so no step wraps past the 16-bit range.
    int target = position;
    switch (code) {
    // The horizontal codes have the same values as these vertical ones, so one switch serves both
    // bars. SB_THUMBTRACK falls to the default: the picture moves when the thumb is released, not
    // while it is dragged.
    case SB_LINEUP: target = position - kLineStep; break;
    case SB_LINEDOWN: target = position + kLineStep; break;
    case SB_PAGEUP: target = position - page; break;
    case SB_PAGEDOWN: target = position + page; break;
    case SB_THUMBPOSITION: target = thumb; break;
    default: break;
    }
    if (target < 0) target = 0;
    if (target > maximum) target = maximum;
    if (target == position) return;

    // The contents move against the position: going from 0 to 8 gives -8, which shifts the picture
    // left or up. The uncovered strip is painted later by WM_PAINT, which reads the position
    // stored below.
    const int moved = position - target;
    if (bar == SB_HORZ)
        ScrollWindow(window, moved, 0, nullptr, nullptr);
    else
        ScrollWindow(window, 0, moved, nullptr, nullptr);
    position = static_cast<int16_t>(target);
    SetScrollPos(window, bar, position, true);
}

void fit_window_to_image(HWND window) {
    const void* image = GlobalLock(viewer.shown_image);
    if (!image) return;
    const BITMAPINFOHEADER& header = header_of(image);
    const int16_t image_width = low_16(header.biWidth);
    const int16_t image_height = low_16(header.biHeight);

    int width = image_width + 2 * GetSystemMetrics(SM_CXFRAME);
    int height = image_height + GetSystemMetrics(SM_CYMENU) + GetSystemMetrics(SM_CYCAPTION) +
                 2 * GetSystemMetrics(SM_CYFRAME);
    // Both flags are fixed before any bar is added, so room for one bar can't make the other seem
    // needed. They also decide below which bars are taken away.
    const bool wide = width > viewer.max_window_width;
    if (wide) width = viewer.max_window_width;
    const bool tall = height > viewer.max_window_height;
    if (tall) height = viewer.max_window_height;
    // Room for the bar that will appear, after the limits were applied.
    if (tall) width += GetSystemMetrics(SM_CXVSCROLL);
    if (wide) height += GetSystemMetrics(SM_CYHSCROLL);

    // Stored before MoveWindow, whose WM_SIZE leads to size_changed, which works out the scroll
    // ranges from them. They are stored for a minimized window too, so the ranges come out right
    // when it is restored.
    viewer.shown_width = image_width;
    viewer.shown_height = image_height;
    GlobalUnlock(viewer.shown_image);
    if (IsIconic(window)) return;

    viewer.h_pos = viewer.v_pos = 0;
    SetScrollPos(window, SB_VERT, 0, true);
    SetScrollPos(window, SB_HORZ, 0, true);
    RECT frame;
    GetWindowRect(window, &frame);
    MoveWindow(window, frame.left, frame.top, width, height, true);
    if (!wide) SetScrollRange(window, SB_HORZ, 0, 0, true);
    if (!tall) SetScrollRange(window, SB_VERT, 0, 0, true);
    // The background is erased as well, since a smaller picture would leave parts of the last one
    // around it. UpdateWindow then paints at once instead of waiting for the message loop.
    InvalidateRect(window, nullptr, true);
    UpdateWindow(window);
}
