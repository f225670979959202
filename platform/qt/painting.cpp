// Painting: device contexts over the QPainter of a paint event, logical
// palettes kept as data, and 8-bit bottom-up bitmaps drawn with their own
// colour table.
//
// Qt cannot wrap rows stored bottom-up (it refuses a negative stride), so the
// bitmap's rows are wrapped as they lie and drawn through a vertical flip:
// the picture is never copied, and the painter clips to what needs painting.
// On a true-colour screen realising a palette changes nothing; the calls keep
// their bookkeeping so the program's order of selection stays meaningful.
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <memory>
#include <set>

#include "platform/qt/records.h"

namespace {

std::set<GdiObject*> gdi_objects;

GdiObject* default_palette() {
    static GdiObject* palette = [] {
        auto* p = new GdiObject;
        p->stock = true;
        // The sixteen colours every display shows, as the default palette holds.
        static const uint8_t colours[][3] = {
            {0, 0, 0}, {128, 0, 0}, {0, 128, 0}, {128, 128, 0}, {0, 0, 128}, {128, 0, 128},
            {0, 128, 128}, {192, 192, 192}, {128, 128, 128}, {255, 0, 0}, {0, 255, 0},
            {255, 255, 0}, {0, 0, 255}, {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
        for (const auto& c : colours) p->entries.push_back(PALETTEENTRY{c[0], c[1], c[2], 0});
        return p;
    }();
    return palette;
}

}  // namespace

QColor window_background() { return QApplication::palette().color(QPalette::Base); }

void paint_window(HWND window, QPainter& painter, const QRect& area) {
    WindowRecord* record = live(window);
    if (!record) return;
    if (record->erase_pending) {
        painter.fillRect(area, window_background());
        record->erase_pending = false;
    }
    record->painter = &painter;
    deliver(window, WM_PAINT, 0, 0);
    record->painter = nullptr;
}

HDC BeginPaint(HWND window, PAINTSTRUCT* paint) {
    WindowRecord* record = live(window);
    if (!record) return nullptr;
    auto* dc = new DeviceContext{window, record->painter, default_palette()};
    if (paint) {
        RECT whole{0, 0, 0, 0};
        GetClientRect(window, &whole);
        *paint = PAINTSTRUCT{dc, false, whole};
    }
    return dc;
}

bool EndPaint(HWND, const PAINTSTRUCT* paint) {
    if (!paint) return false;
    delete paint->hdc;
    return true;
}

HDC GetDC(HWND window) {
    WindowRecord* record = live(window);
    if (!record) return nullptr;
    return new DeviceContext{window, record->painter, default_palette()};
}

int ReleaseDC(HWND, HDC dc) {
    delete dc;
    return dc ? 1 : 0;
}

HPALETTE CreatePalette(const LOGPALETTE* palette) {
    if (!palette || palette->palNumEntries == 0) return nullptr;
    auto* object = new GdiObject;
    object->entries.assign(palette->palPalEntry, palette->palPalEntry + palette->palNumEntries);
    gdi_objects.insert(object);
    return object;
}

HPALETTE SelectPalette(HDC dc, HPALETTE palette, bool) {
    if (!dc || !palette) return nullptr;
    if (!palette->stock && !gdi_objects.count(palette)) return nullptr;
    HPALETTE previous = dc->palette;
    dc->palette = palette;
    return previous;
}

unsigned RealizePalette(HDC dc) {
    return dc && dc->palette ? static_cast<unsigned>(dc->palette->entries.size()) : 0;
}

bool DeleteObject(HGDIOBJ object) {
    if (!object) return false;
    if (object->stock) return true;
    if (!gdi_objects.erase(object)) return false;
    delete object;
    return true;
}

HGDIOBJ GetStockObject(int object) {
    return object == DEFAULT_PALETTE ? default_palette() : nullptr;
}

int SetDIBitsToDevice(HDC dc, int x, int y, unsigned width, unsigned height, int source_x,
                      int source_y, unsigned first_scan, unsigned scan_count, const void* bits,
                      const BITMAPINFO* info, uint32_t) {
    if (!dc || !dc->painter || !bits || !info) return 0;
    const BITMAPINFOHEADER& header = info->bmiHeader;
    if (header.biBitCount != 8 || header.biCompression != 0 || header.biWidth <= 0) return 0;
    const int bitmap_width = header.biWidth;
    const qsizetype stride = (static_cast<qsizetype>(bitmap_width) * 8 + 31) / 32 * 4;
    if (scan_count == 0 || width == 0 || height == 0) return 0;

    // Qt needs an entry for every index; entries the bitmap does not give are black.
    const auto* table = reinterpret_cast<const RGBQUAD*>(
        reinterpret_cast<const uint8_t*>(info) + header.biSize);
    const uint32_t used = header.biClrUsed == 0 ? 256 : std::min<uint32_t>(header.biClrUsed, 256);
    QList<QRgb> colours(256, qRgb(0, 0, 0));
    for (uint32_t i = 0; i < used; ++i)
        colours[i] = qRgb(table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue);

    // Row i of the wrapped image is stored row first_scan + i, counted from
    // the bottom; it lands on y + (source_y + height - 1) - (first_scan + i).
    // The one reference over writable memory: Qt then never copies the pixels
    // (it would for a read-only buffer or a shared image). Nothing writes them.
    QImage image(static_cast<uchar*>(const_cast<void*>(bits)), bitmap_width,
                 static_cast<int>(scan_count), stride, QImage::Format_Indexed8);
    image.setColorTable(colours);

    QPainter& painter = *dc->painter;
    painter.save();
    painter.setClipRect(QRect(x, y, static_cast<int>(width), static_cast<int>(height)),
                        Qt::IntersectClip);
    painter.translate(x - source_x, y + source_y + static_cast<int>(height) -
                                        static_cast<int>(first_scan));
    painter.scale(1, -1);
    painter.drawImage(QPointF(0, 0), image);
    painter.restore();
    return static_cast<int>(scan_count);
}
