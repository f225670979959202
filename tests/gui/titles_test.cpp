// One title for both programs: for each name of the table, winkvt-decode
// prints the title that the viewer gives its window, for a picture and for a
// failure. Control characters are the one difference, by design: escaped on
// the terminal, a visible stand-in in the window.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/gui/gui_support.h"
#include "tests/tools/tool_harness.h"
#include "viewer/viewer.h"

namespace {

struct NameCase {
    const char* what;
    std::string file;      // the name as it lies in the folder
    std::string tool;      // what winkvt-decode shows of it
    std::string viewer;    // what the viewer shows; "" when the same
};

const NameCase kNames[] = {
    {"ASCII", "photo.jpg", "photo.jpg", ""},
    {"ASCII cut", "longfilename.jpeg", "longfile.jpe", ""},
    {"UTF-8 at the cut", "\u65e5\u672c\u8a9e\u65e5\u672c\u8a9e\u65e5\u672c\u8a9e.jpg",
     "\u65e5\u672c\u8a9e\u65e5\u672c\u8a9e\u65e5\u672c.jpg", ""},
    {"UTF-8 under the cut", "\u65e5\u672c\u8a9e\u65e5\u672c\u8a9e.jpg", "\u65e5\u672c\u8a9e\u65e5\u672c\u8a9e.jpg", ""},
    {"two-byte characters", "\u00e9t\u00e9 \u00e0 l'\u00eele.jpg", "\u00e9t\u00e9 \u00e0 l'.jpg", ""},
    {"invalid UTF-8: cut at bytes", "caf\xe9-terrasse.jpg", "caf\xe9-ter.jpg", ""},
    {"a backslash in the name", "a\\b\\pic.jpg", "a\\b\\pic.jpg", ""},
    {"no extension", "noextension", "noextens", ""},
    {"a long extension", "pic.jpeg2000", "pic.jpe", ""},
    {"only an extension", ".hidden", ".hid", ""},
    {"dots in the name", "a.b.c.jpg", "a.b.c.jpg", ""},
    {"blanks in front", "  spaced.jpg", "  spaced.jpg", ""},
    {"an escape sequence", "a\033[2Jb.jpg", "a\\033[2Jb.jpg", "a\ufffd[2Jb.jpg"},
    {"a line feed", "new\nline.jpg", "new\\nline.jpg", "new\ufffdline.jpg"},
    {"a C1 control", "x\u009b31m.jpg", "x\\302\\23331m.jpg", "x\ufffd31m.jpg"},
    {"DEL", "del\x7f.jpg", "del\\177.jpg", "del\ufffd.jpg"},
};

struct ViewerCase : testing::Test {
    void SetUp() override { reset_viewer(); }
};

// The title of the viewer's window after it has shown path.
std::string viewer_title(const std::string& path) {
    std::string title;
    run_viewer({}, [&](HWND window) {
        std::strcpy(viewer.file_list[0], path.c_str());
        viewer.file_count = 1;
        viewer.current_file = 0;
        split_file_name();
        SendMessage(window, WM_COMMAND, kCommandRedraw, 0);
        title = viewer.title_text;
        // What the window holds is the same text (a name that is not UTF-8
        // shows U+FFFD for the bytes that are not).
        if (std::strstr(path.c_str(), "\xe9-") == nullptr) {
            EXPECT_EQ(title_of(window), title);
        }
    });
    return title;
}

// The title line winkvt-decode prints for path, run in folder.
std::string tool_title(const std::string& path, const std::string& folder) {
    const tools_test::RunResult r = tools_test::run_decoder({"--auto", path, "out.bmp"}, folder);
    return r.out.empty() ? r.out : r.out.substr(0, r.out.size() - 1);
}

TEST_F(ViewerCase, BothProgramsShowTheSameTitleForEveryName) {
    const tools_test::Bytes picture = tools_test::read_file(sample("colour-422.jpg"));
    for (const NameCase& c : kNames) {
        SCOPED_TRACE(c.what);
        tools_test::TempDir dir;
        const std::string path = dir.file(c.file);
        tools_test::write_file(path, picture);
        const std::string shown = c.viewer.empty() ? c.tool : c.viewer;
        EXPECT_EQ(tool_title(path, dir.path()), "WinKVT 1.2 <" + c.tool + " 480x360 422>");
        EXPECT_EQ(viewer_title(path), "WinKVT 1.2 <" + shown + " 480x360 422>");
        std::filesystem::remove(path);
        modals_seen.clear();
        EXPECT_EQ(tool_title(path, dir.path()), "WinKVT 1.2 <" + c.tool + " failed>");
        EXPECT_EQ(viewer_title(path), "WinKVT 1.2 <" + shown + " failed>");
    }
}

}  // namespace
