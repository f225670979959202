// Modal dialogs built from templates in dialog units, message boxes and the
// file-open dialog. All of them run Qt's nested modal loop, so the main
// window procedure goes on receiving paints and timer ticks meanwhile.
//
// The dialog manager's part is kept small: buttons send WM_COMMAND with their
// id, Escape and closing send IDCANCEL, Enter presses the focused button or
// sends IDOK, and the scroll bar control sends WM_HSCROLL to the dialog, for
// the mouse and, once it has the focus, for the keyboard.
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <cstring>

#include "platform/qt/records.h"

namespace {

// Null means no hook; call_modal_hook_when_shown tests it both when it schedules the call and when
// the call runs.
ModalHook modal_hook = nullptr;

// Qt's own ways of ending a dialog are turned into messages here, so the dialog procedure decides.
// The window goes away when EndDialog calls done(), which is not overridden.
class TemplateDialog : public QDialog {
public:
    TemplateDialog(QWidget* owner, HWND handle, bool framed_only)
        : QDialog(owner), handle_(handle), framed_only_(framed_only) {}

protected:
    // QDialog calls this for Escape. The base version would end the modal loop at once, before the
    // procedure had any say.
    void reject() override { deliver(handle_, WM_COMMAND, static_cast<WPARAM>(IDCANCEL), 0); }
    void closeEvent(QCloseEvent* event) override {
        // Ignoring the event keeps the window open; it stays until the procedure answers WM_CLOSE
        // by calling EndDialog.
        event->ignore();
        deliver(handle_, WM_CLOSE, 0, 0);
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            // click() emits clicked, so Enter on a button takes the same path to WM_COMMAND as the
            // mouse does, through the connection made in add_control.
            if (auto* button = qobject_cast<QPushButton*>(focusWidget()))
                button->click();
            else
                deliver(handle_, WM_COMMAND, static_cast<WPARAM>(IDOK), 0);
            return;
        }
        QDialog::keyPressEvent(event);
    }
    void paintEvent(QPaintEvent* event) override {
        QDialog::paintEvent(event);
        if (!framed_only_) return;
        // A dialog frame without caption: the window manager draws none, so we do.
        QPainter painter(this);
        const QPalette& p = palette();
        const QRect r = rect();
        painter.setPen(p.color(QPalette::Dark));
        // drawRect with a one-pixel pen covers one pixel more than the rectangle's width and
        // height, hence the extra -1. In a dialog 200 pixels wide the three rings span columns 0
        // to 199, 1 to 198 and 3 to 196.
        painter.drawRect(r.adjusted(0, 0, -1, -1));
        painter.setPen(p.color(QPalette::Light));
        painter.drawRect(r.adjusted(1, 1, -2, -2));
        painter.setPen(p.color(QPalette::Mid));
        painter.drawRect(r.adjusted(3, 3, -4, -4));
    }

private:
    HWND handle_;
    bool framed_only_;
};

// Arrows step a line, Page Up and Page Down a page, Home and End go to the
// ends, and the release ends the scroll; the program moves the thumb.
class ScrollBarControl : public QScrollBar {
public:
    // range points at the control_bar kept in the control's own record, so each key press reads
    // the position held there at that moment.
    ScrollBarControl(QWidget* parent, HWND dialog, const ScrollRange* range)
        : QScrollBar(Qt::Horizontal, parent), dialog_(dialog), range_(range) {}

protected:
    void keyPressEvent(QKeyEvent* event) override {
        const int code = scroll_code(event->key());
        if (code < 0) {
            event->ignore();                 // Enter and Escape are the dialog's
            return;
        }
        // The base class is not called for these keys, so Qt does not move the thumb itself. The
        // cast keeps the low 16 bits: a position of -1 goes out as 65535.
        deliver(dialog_, WM_HSCROLL, static_cast<WPARAM>(code),
                MAKELPARAM(static_cast<uint16_t>(range_->position), 0));
    }
    void keyReleaseEvent(QKeyEvent* event) override {
        // A held key produces auto-repeat releases between its presses. Skipping them gives a run
        // of steps followed by one SB_ENDSCROLL at the real release.
        if (scroll_code(event->key()) < 0 || event->isAutoRepeat()) {
            event->ignore();
            return;
        }
        deliver(dialog_, WM_HSCROLL, SB_ENDSCROLL, 0);
    }

private:
    // Returns -1 for a key that does not scroll. Callers must test for a negative value, not for
    // zero, because SB_LINELEFT is 0.
    static int scroll_code(int key) {
        switch (key) {
        case Qt::Key_Left: case Qt::Key_Up: return SB_LINELEFT;
        case Qt::Key_Right: case Qt::Key_Down: return SB_LINERIGHT;
        case Qt::Key_PageUp: return SB_PAGELEFT;
        case Qt::Key_PageDown: return SB_PAGERIGHT;
        case Qt::Key_Home: return SB_TOP;
        case Qt::Key_End: return SB_BOTTOM;
        default: return -1;
        }
    }

    HWND dialog_;
    const ScrollRange* range_;
};

// Gives the first template whose name matches, or null. The pointer leads into the program's
// resource table, so the caller does not own it.
const DialogTemplate* find_template(const char* name) {
    const ProgramResources* resources = program_resources();
    if (!resources) return nullptr;
    for (int i = 0; i < resources->dialog_count; ++i)
        if (same_name(resources->dialogs[i].name, name)) return &resources->dialogs[i];
    return nullptr;
}

// Null when the owner has no live record; the dialog is then created without a Qt parent.
QWidget* owner_widget(HWND owner) {
    WindowRecord* record = live(owner);
    return record ? record->widget.data() : nullptr;
}

// The widget belongs to its Qt parent and is deleted with it, while the record is separate and is
// linked through dialog->children. That list keeps template order, which GetDlgItem and the choice
// of first focus depend on.
HWND add_control(HWND dialog, QWidget* parent, const DialogItemTemplate& item, int base_x,
                 int base_y) {
    HWND handle = new_record(WindowKind::Control);
    handle->parent = dialog;
    handle->id = item.id;
    const QString text = QString::fromUtf8(item.text ? item.text : "");
    // Horizontal units are quarters of base_x and vertical units eighths of base_y. With bases 7
    // and 15, an item at (10, 20) lands at pixel (17, 37). Multiplying before dividing matters: 7
    // / 4 first would give 1 and place it at 10.
    const QRect area(item.x * base_x / 4, item.y * base_y / 8, item.cx * base_x / 4,
                     item.cy * base_y / 8);
    QWidget* widget = nullptr;
    switch (item.control) {
    case ControlClass::Static: {
        auto* label = new QLabel(parent);
        // The low four bits hold one kind number, not separate flags, so they are compared as a
        // whole.
        const uint32_t kind = item.style & 0x000F;
        if (kind == SS_ICON) {
            // An icon takes its own size, at the desktop's scale, as the
            // dialog's text does; its pixels are widened, not blurred.
            const int side = std::max(32, 32 * parent->logicalDpiX() / 96);
            HICON icon = LoadIcon(1, item.text);
            if (icon)
                label->setPixmap(icon->pixmap.scaled(side, side, Qt::KeepAspectRatio,
                                                     Qt::FastTransformation));
            label->setGeometry(area.x(), area.y(), side, side);
        } else {
            label->setText(text);
            // Without this QLabel guesses the format, and text that looks like markup would be
            // rendered as such.
            label->setTextFormat(Qt::PlainText);
            label->setAlignment((kind == SS_CENTER ? Qt::AlignHCenter
                                 : kind == SS_RIGHT ? Qt::AlignRight
                                                    : Qt::AlignLeft) | Qt::AlignTop);
            label->setGeometry(area);
        }
        widget = label;
        break;
    }
    case ControlClass::Button: {
        auto* button = new QPushButton(text, parent);
        // Buttons in a QDialog are auto-default unless told otherwise, and Qt would then pick one
        // for Enter; keyPressEvent makes that choice here.
        button->setAutoDefault(false);
        button->setGeometry(area);
        const int id = item.id;
        // The handle and id are captured by value because the lambda outlives this call. The
        // 16-bit cast stops a negative id from being sign-extended: -1 arrives as 65535.
        QObject::connect(button, &QPushButton::clicked, button, [dialog, id] {
            deliver(dialog, WM_COMMAND, static_cast<WPARAM>(static_cast<uint16_t>(id)), 0);
        });
        widget = button;
        break;
    }
    case ControlClass::ScrollBar: {
        // The keyboard handler and connect_scroll_bar below get the same control_bar, so keys and
        // mouse work from one range.
        auto* bar = new ScrollBarControl(parent, dialog, &handle->control_bar);
        bar->setGeometry(area);
        // Without a tab stop the control still takes the focus when clicked.
        bar->setFocusPolicy((item.style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
        // QScrollBar has no text of its own, so Qt stores this as a dynamic property on the
        // widget.
        bar->setProperty("text", text);
        bar->setSingleStep(1);
        bar->setPageStep(5);
        connect_scroll_bar(bar, dialog, WM_HSCROLL, &handle->control_bar);
        widget = bar;
        break;
    }
    }
    handle->widget = widget;
    dialog->children.push_back(handle);
    return handle;
}

}  // namespace

// Averages the width of the 52 letters, rounded to the nearest pixel in integer steps: an advance
// of 365 gives 365 / 26 = 14, then 15 / 2 = 7, and 390 gives 15, then 8.
int dialog_base_width(const QFont& font) {
    const QFontMetrics metrics(font);
    const int letters =
        metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    return (letters / 26 + 1) / 2;
}

int dialog_base_height(const QFont& font) { return QFontMetrics(font).height(); }

void set_modal_hook(ModalHook hook) { modal_hook = hook; }

// Must be called before exec(): the zero timer fires only once the event loop runs, and exec()
// shows the window before that. With modal as the context object, the call is dropped if the
// window is destroyed first.
void call_modal_hook_when_shown(QWidget* modal, HWND handle) {
    if (!modal_hook) return;
    QTimer::singleShot(0, modal, [handle] {
        if (modal_hook) modal_hook(handle);
    });
}

// Does nothing if the window is gone or hidden. Activation alone does not choose which child gets
// the keys, so the client area is focused as well.
void give_keyboard_to(HWND window) {
    WindowRecord* record = live(window);
    if (!record || !record->widget || !record->widget->isVisible()) return;
    record->widget->activateWindow();
    if (QWidget* area = client_area(window)) area->setFocus();
}

namespace {

// A modal window takes the keyboard once it shows and gives it back to its
// owner when it ends, as the window system does for a dialog box: without
// a window manager (and under some, fluxbox and i3 among them) no one else
// would, and the keys would go to whatever window the pointer is over.
int run_modal(QDialog& modal, HWND handle, HWND owner) {
    QTimer::singleShot(0, &modal, [&modal] { modal.activateWindow(); });
    call_modal_hook_when_shown(&modal, handle);
    const int result = modal.exec();
    give_keyboard_to(owner);
    return result;
}

}  // namespace

// Returns -1 when no template matches, otherwise the result EndDialog stored. The dialog lives on
// this stack frame, so the call does not return until the procedure has ended it.
int DialogBox(HINSTANCE, const char* template_name, HWND owner, DLGPROC procedure) {
    const DialogTemplate* form = find_template(template_name);
    if (!form) return -1;
    HWND handle = new_record(WindowKind::Dialog);
    handle->dialog_procedure = procedure;
    handle->parent = owner;

    // WS_CAPTION is made of two bits, one of them the plain border's, so both must be set for the
    // dialog to count as captioned.
    const bool captioned = (form->style & WS_CAPTION) == WS_CAPTION;
    TemplateDialog dialog(owner_widget(owner), handle, !captioned);
    handle->widget = &dialog;
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint;
    if (captioned)
        flags |= Qt::WindowTitleHint;
    else
        flags |= Qt::FramelessWindowHint;
    dialog.setWindowFlags(flags);
    dialog.setWindowTitle(QString::fromUtf8(form->caption ? form->caption : ""));
    dialog.setModal(true);

    const QFont font = QApplication::font();
    const int base_x = dialog_base_width(font), base_y = dialog_base_height(font);
    // Creation order also sets Qt's default Tab order, so Tab follows the template.
    for (int i = 0; i < form->item_count; ++i)
        add_control(handle, &dialog, form->items[i], base_x, base_y);
    dialog.setFixedSize(form->cx * base_x / 4, form->cy * base_y / 8);

    // Template positions count from the owner's client area.
    QPoint origin(0, 0);
    if (QWidget* area = client_area(owner)) origin = area->mapToGlobal(QPoint(0, 0));
    dialog.move(origin + QPoint(form->x * base_x / 4, form->y * base_y / 8));

    int result = 0;
    // Sent once all controls exist, so the procedure can fill them in. A nonzero answer asks for
    // the default focus: the first child in template order that accepts Tab. A scroll bar without
    // WS_TABSTOP has click focus only and is passed over.
    if (deliver(handle, WM_INITDIALOG, 0, 0)) {
        for (HWND child : handle->children)
            if (child->widget && (child->widget->focusPolicy() & Qt::TabFocus) &&
                !qobject_cast<QLabel*>(child->widget.data())) {
                child->widget->setFocus();
                break;
            }
    }
    // The procedure may call EndDialog during WM_INITDIALOG, when there is no visible window to
    // close. Without this test exec() would then show a dialog that has already ended.
    if (!handle->dialog_ended) run_modal(dialog, handle, owner);
    result = handle->dialog_result;
    // The records are marked dead while the widgets still exist; the dialog and its child widgets
    // are destroyed on return.
    for (HWND child : handle->children) child->alive = false;
    handle->alive = false;
    return result;
}

// The result is stored before done() is called, because DialogBox reads it from the record and not
// from exec(). Message and file boxes have another kind and are refused.
bool EndDialog(HWND dialog, int result) {
    WindowRecord* record = live(dialog);
    if (!record || record->kind != WindowKind::Dialog) return false;
    record->dialog_ended = true;
    record->dialog_result = result;
    if (auto* d = qobject_cast<QDialog*>(record->widget.data()); d && d->isVisible())
        d->done(result);
    return true;
}

// Searches direct children only. When several share an id, the first live one in template order is
// returned.
HWND GetDlgItem(HWND dialog, int id) {
    WindowRecord* record = live(dialog);
    if (!record) return nullptr;
    for (HWND child : record->children)
        if (child->id == id && live(child)) return child;
    return nullptr;
}

bool SetDlgItemInt(HWND dialog, int id, int value, bool is_signed) {
    HWND item = GetDlgItem(dialog, id);
    if (!item) return false;
    // The same bits read differently: -1 becomes "-1" when signed and "4294967295" when not.
    const QString text = is_signed ? QString::number(value)
                                   : QString::number(static_cast<unsigned>(value));
    SetWindowText(item, text.toUtf8().constData());
    return true;
}

// Whatever flags are passed, the box has a single OK button and the answer is IDOK, also when it
// is dismissed with Escape.
int MessageBox(HWND owner, const char* text, const char* caption, uint32_t) {
    QString message = QString::fromUtf8(text ? text : "");
    while (message.endsWith('\n')) message.chop(1);     // the box breaks its own lines
    QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8(caption ? caption : ""), message,
                    QMessageBox::Ok, owner_widget(owner));
    box.setTextFormat(Qt::PlainText);
    box.setEscapeButton(QMessageBox::Ok);
    HWND handle = new_record(WindowKind::Box);
    handle->widget = &box;
    run_modal(box, handle, owner);
    handle->alive = false;
    return IDOK;
}

// Returns false for an unusable request, a cancelled dialog or a result that does not fit. The
// caller's buffer is written only on success.
bool GetOpenFileName(OPENFILENAME* request) {
    if (!request || !request->lpstrFile || request->nMaxFile < 2) return false;
    QStringList filters;
    // The filter is a run of description and pattern strings, each ending in a NUL, closed by an
    // empty string. "Logs", "*.txt;*.log" becomes "Logs (*.txt *.log)". Qt reads patterns from the
    // parentheses, so a description that already has one is used unchanged.
    for (const char* p = request->lpstrFilter; p && *p;) {
        QString description = QString::fromUtf8(p);
        p += std::strlen(p) + 1;
        QString patterns = *p ? QString::fromUtf8(p) : QString("*");
        if (*p) p += std::strlen(p) + 1;
        patterns.replace(';', ' ');
        filters << (description.contains('(') ? description
                                              : description + " (" + patterns + ")");
    }
    QWidget* owner = owner_widget(request->hwndOwner);
    QFileDialog dialog(owner, QString::fromUtf8(request->lpstrTitle ? request->lpstrTitle : ""),
                       QString::fromUtf8(request->lpstrInitialDir ? request->lpstrInitialDir
                                                                  : ""));
    if (!request->lpstrInitialDir) dialog.setDirectory(QDir::currentPath());
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode((request->Flags & OFN_ALLOWMULTISELECT) ? QFileDialog::ExistingFiles
                                                                : QFileDialog::ExistingFile);
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        // nFilterIndex counts from 1, so 2 selects the second filter; 0 or a number past the end
        // selects the first.
        const int index = request->nFilterIndex > 0 ? static_cast<int>(request->nFilterIndex) - 1 : 0;
        dialog.selectNameFilter(filters.value(index, filters.first()));
    }
    HWND handle = new_record(WindowKind::Box);
    handle->widget = &dialog;
    const bool chosen = run_modal(dialog, handle, request->hwndOwner) == QDialog::Accepted;
    handle->alive = false;
    if (!chosen || dialog.selectedFiles().isEmpty()) return false;

    // One file: its path. Several: the directory, then the names.
    std::string text;
    const QStringList files = dialog.selectedFiles();
    if (files.size() == 1) {
        text = QFileInfo(files.first()).absoluteFilePath().toStdString();
        text.push_back('\0');
    } else {
        const QString directory = QFileInfo(files.first()).absolutePath();
        text = directory.toStdString();
        text.push_back('\0');
        // Choosing b.txt and c.txt in /a gives "/a", "b.txt", "c.txt", each followed by a NUL, and
        // the one added after the loop marks the end of the list.
        for (const QString& file : files) {
            const QFileInfo info(file);
            // Names from another directory keep their whole path after it.
            text += (info.absolutePath() == directory ? info.fileName()
                                                      : QDir(directory).relativeFilePath(info.absoluteFilePath()))
                        .toStdString();
            text.push_back('\0');
        }
    }
    text.push_back('\0');
    // The size includes both closing NULs: "/a/b.txt" needs 10 bytes, and a buffer of exactly 10
    // is enough.
    if (text.size() > request->nMaxFile) return false;
    std::memcpy(request->lpstrFile, text.data(), text.size());
    return true;
}
