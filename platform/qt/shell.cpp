// Start-up, the program's resources, icons and cursors, help, and the small
// helpers that need no window.
//
// Help documents are built into the program as Qt resources under :/help/,
// named after the help file with ".html" for its extension, so WinHelp finds
// them wherever the program was installed.
//
// Window positions are the program's to choose, and a Wayland compositor
// does not let a client choose them: in a Wayland session the program runs
// through XWayland, unless the user asked for a platform of their own.
//
// Without a display Qt would end the program with abort() and a paragraph
// about reinstalling it. While the application object is made, Qt's messages
// are held: a fatal one becomes one line and exit status 1, the others are
// passed on once the start has worked.
#include <QApplication>
#include <QBitmap>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QTextBrowser>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/qt/records.h"

namespace {

const ProgramResources* resources = nullptr;
std::map<std::string, std::unique_ptr<IconRecord>> icons;
std::map<std::string, std::unique_ptr<CursorRecord>> cursors;

// The help window closes on Escape, as a help viewer does, and gives the
// keyboard back to the window that asked for help if it had it.
class HelpWindow : public QTextBrowser {
public:
    HWND owner = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
            close();
            return;
        }
        QTextBrowser::keyPressEvent(event);
    }
    void closeEvent(QCloseEvent* event) override {
        const bool had_keyboard = isActiveWindow();
        QTextBrowser::closeEvent(event);
        if (had_keyboard) give_keyboard_to(owner);
    }
};

QPointer<HelpWindow> help_window;
QApplication* application = nullptr;  // made once, lives as long as the program

std::string folded(const char* name) { return QString::fromUtf8(name).toLower().toStdString(); }

bool set_in_environment(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

void prefer_x11_under_wayland() {
    if (set_in_environment("QT_QPA_PLATFORM") || !set_in_environment("DISPLAY")) return;
    const char* session = std::getenv("XDG_SESSION_TYPE");
    const bool wayland = set_in_environment("WAYLAND_DISPLAY") ||
                         (session && std::strcmp(session, "wayland") == 0);
    if (wayland) setenv("QT_QPA_PLATFORM", "xcb", 1);
}

struct HeldMessage {
    QtMsgType type;
    std::string category;
    QString text;
};
std::vector<HeldMessage> held_messages;

std::string display_named() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && *platform && std::strncmp(platform, "xcb", 3) != 0)
        return std::string("(QT_QPA_PLATFORM is \"") + platform + "\")";
    if (set_in_environment("DISPLAY")) return std::string("\"") + std::getenv("DISPLAY") + "\"";
    return "(DISPLAY is not set)";
}

void hold_start_message(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "winkvt: can't open the display %s\n", display_named().c_str());
        std::_Exit(1);
    }
    held_messages.push_back({type, context.category ? context.category : "", text});
}

}  // namespace

HINSTANCE platform_start(int& argc, char** argv) {
    if (!qApp) {
        prefer_x11_under_wayland();
        keep_screen_pixels();
        const QtMessageHandler previous = qInstallMessageHandler(hold_start_message);
        application = new QApplication(argc, argv);
        qInstallMessageHandler(previous);
        for (const HeldMessage& m : held_messages) {
            const QMessageLogContext context(nullptr, 0, nullptr, m.category.empty() ? nullptr : m.category.c_str());
            qt_message_output(m.type, context, m.text);
        }
        held_messages.clear();
        // Windows end through their own procedure; Qt must not end the loops.
        QApplication::setQuitOnLastWindowClosed(false);
    }
    return 1;
}

void use_program_resources(const ProgramResources* program) { resources = program; }
const ProgramResources* program_resources() { return resources; }

HICON LoadIcon(HINSTANCE, const char* name) {
    if (!resources || !name) return nullptr;
    auto& cached = icons[folded(name)];
    if (cached) return cached.get();
    for (int i = 0; i < resources->icon_count; ++i) {
        if (!same_name(resources->icons[i].name, name)) continue;
        cached = std::make_unique<IconRecord>();
        cached->pixmap = QPixmap(resources->icons[i].xpm);
        return cached.get();
    }
    return nullptr;
}

HCURSOR LoadCursor(HINSTANCE, const char* name) {
    if (!resources || !name) return nullptr;
    auto& cached = cursors[folded(name)];
    if (cached) return cached.get();
    for (int i = 0; i < resources->cursor_count; ++i) {
        const CursorResource& c = resources->cursors[i];
        if (!same_name(c.name, name)) continue;
        const QSize size(c.width, c.height);
        const QBitmap bits = QBitmap::fromData(size, c.bits, QImage::Format_MonoLSB);
        const QBitmap mask = QBitmap::fromData(size, c.mask, QImage::Format_MonoLSB);
        cached = std::make_unique<CursorRecord>();
        cached->cursor = QCursor(bits, mask, c.hot_x, c.hot_y);
        return cached.get();
    }
    return nullptr;
}

bool WinHelp(HWND window, const char* help_file, uint32_t command, uintptr_t) {
    if (command == HELP_QUIT) {
        if (help_window) help_window->close();
        delete help_window.data();
        return true;
    }
    if (command != HELP_INDEX || !help_file) return false;
    const QString resource =
        ":/help/" + QFileInfo(QString::fromUtf8(help_file)).completeBaseName() + ".html";
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly)) {
        const QByteArray text = "The help file " + QByteArray(help_file) + " is not available.";
        MessageBox(window, text.constData(), "Help", MB_OK);
        return false;
    }
    if (!help_window) {
        help_window = new HelpWindow;
        help_window->setAttribute(Qt::WA_DeleteOnClose);
        help_window->setOpenExternalLinks(false);
        help_window->resize(640, 560);
    }
    help_window->owner = window;
    help_window->setSource(QUrl("qrc" + resource));
    help_window->setWindowTitle(help_window->documentTitle().isEmpty()
                                    ? QString("Help")
                                    : help_window->documentTitle());
    help_window->show();
    help_window->raise();
    help_window->activateWindow();
    return true;
}

DLGPROC MakeProcInstance(DLGPROC procedure, HINSTANCE) { return procedure; }

char* lstrcpyn(char* destination, const char* source, int size) {
    if (!destination || size <= 0) return destination;
    int i = 0;
    if (source)
        for (; i < size - 1 && source[i]; ++i) destination[i] = source[i];
    destination[i] = 0;
    return destination;
}
