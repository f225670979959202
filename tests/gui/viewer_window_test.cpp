// The viewer's window: start-up, window fitting, painting, scrolling, sizes,
// titles, the error box and the profile, driven through the real window.
#include <gtest/gtest.h>

#include <QMenuBar>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/memory.h"
#include "platform/qt/test_support.h"
#include "decoder/decoder.h"
#include "tests/gui/gui_support.h"
#include "tests/support/scratch.h"
#include "viewer/viewer.h"

namespace {

// Each test starts from a freshly reset viewer. The state is the global object viewer, so a test
// that needs a profile, or runs the viewer twice, calls reset_viewer again with that text before
// the next run_viewer.
struct ViewerWindow : testing::Test {
    void SetUp() override { reset_viewer(); }
};

// Gives the outer rectangle, frame and bars included, in screen coordinates. Right and bottom lie
// one past the last pixel, so a width is simply right minus left.
RECT window_rect(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return r;
}

// Puts a hand-made picture on display as a successful decode would.
void show_image(HWND window, int width, int height) {
    // The viewer holds one picture at a time, and 0 means none. The old block has to be freed
    // before its handle is overwritten, or nothing could release it any more.
    if (viewer.shown_image) GlobalFree(viewer.shown_image);
    viewer.shown_image = make_image(width, height);
    // The new picture must be in place before the window is fitted. The pump then lets the
    // resulting size messages arrive, so a caller can measure the window straight away.
    fit_window_to_image(window);
    pump_events(50);
}

// Returns the destination, so that the call can stand where a file name is wanted. Overwriting
// lets the test run again over a copy that an earlier run left behind.
std::string copy_sample(const char* name, const std::string& to) {
    std::filesystem::copy_file(sample(name), to, std::filesystem::copy_options::overwrite_existing);
    return to;
}

}  // namespace

TEST_F(ViewerWindow, EmptyCommandLineOpensTheEmptyWindow) {
    // The checks run inside the callback because they need the live window.
    run_viewer({}, [](HWND window) {
        EXPECT_EQ(viewer.file_count, 0);
        EXPECT_EQ(title_of(window), "WinKVT 1.2");
        const RECT r = window_rect(window);
        EXPECT_EQ(r.left, 10);
        EXPECT_EQ(r.top, 10);
        EXPECT_EQ(r.right - r.left, 512);
        EXPECT_EQ(r.bottom - r.top, 128);
        EXPECT_EQ(viewer.shown_image, 0u);
        EXPECT_TRUE(modals_seen.empty());
    });
}

TEST_F(ViewerWindow, StartUpTakesTenWholeNamesAndShowsTheFirst) {
    const std::string dir = scratch_folder() + "/winkvt gui names";
    std::filesystem::create_directories(dir);
    std::vector<std::string> names;
    // The folder and the file name both contain blanks. If the start-up words were cut at blanks,
    // this one path would become several entries and the comparison with names[i] below would
    // fail.
    names.push_back(copy_sample("colour-444.jpg", dir + "/first picture.jpg"));
    // Eleven more names make twelve in all, so the last two must be left out. These names stand
    // for no files, which does no harm here, since start-up shows just the first.
    for (int i = 1; i < 12; ++i) names.push_back("name " + std::to_string(i) + ".jpg");
    run_viewer(names, [&](HWND window) {
        ASSERT_EQ(viewer.file_count, 10);
        for (int i = 0; i < 10; ++i) EXPECT_EQ(viewer.file_list[i], names[i]);
        EXPECT_EQ(viewer.current_file, 0);
        // The title has room for eight characters of the name: "first picture" becomes "first pi",
        // while the extension is added whole.
        EXPECT_EQ(title_of(window), "WinKVT 1.2 <first pi.jpg 480x360 444>");
        EXPECT_NE(viewer.shown_image, 0u);
    });
}

TEST_F(ViewerWindow, StartUpOrderReadsTheProfileBeforeTheFirstDecode) {
    // Grey from the profile must already apply to the file named at start-up.
    reset_viewer("[Display]\ngrey=1\n");
    run_viewer({sample("colour-422.jpg")}, [](HWND) {
        auto* image = static_cast<const uint8_t*>(GlobalLock(viewer.shown_image));
        // The colour table starts right behind the 40-byte bitmap header, so entry 5 can be read
        // without touching the pixels.
        const auto* colours = reinterpret_cast<const RGBQUAD*>(image + 40);
        EXPECT_EQ(colours[5].rgbRed, 10);     // the grey ramp, not the colour cube
        EXPECT_EQ(colours[5].rgbBlue, 10);
        // Every lock needs its unlock. The pointers image and colours must not be used after this
        // line.
        GlobalUnlock(viewer.shown_image);
        EXPECT_TRUE(is_checked(kCommandGrayOnly));
    });
}

// One profile text and the check marks it must lead to. In every row exactly one of half, full and
// automatic is set, because the three sizes exclude each other; grey is independent of them.
struct MarkCase {
    const char* name;
    const char* profile;
    bool grey, half, full, automatic;
};

// This fixture does not derive from ViewerWindow and so has no reset of its own. The test body has
// to call reset_viewer with the profile before it runs the viewer.
class StartUpMarks : public testing::TestWithParam<MarkCase> {};

TEST_P(StartUpMarks, OptionsFromTheProfileAreChecked) {
    const MarkCase& c = GetParam();
    reset_viewer(c.profile);
    run_viewer({}, [&](HWND) {
        EXPECT_EQ(is_checked(kCommandGrayOnly), c.grey);
        EXPECT_EQ(is_checked(kCommandHalfSize), c.half);
        EXPECT_EQ(is_checked(kCommandFullSize), c.full);
        EXPECT_EQ(is_checked(kCommandAuto), c.automatic);
    });
}

// auto_half is looked at before half, so with both at 1 Auto gets the mark, and half=0 with
// auto_half=0 means full size. A grey of 256 is 0x100, whose low 8 bits are 0, so it counts as
// off.
INSTANTIATE_TEST_SUITE_P(
    Profiles, StartUpMarks,
    testing::Values(MarkCase{"NoProfile", "", false, false, false, true},
                    MarkCase{"HalfChosen", "[Size]\nauto_half=0\nhalf=1\n", false, true, false, false},
                    MarkCase{"FullChosen", "[Size]\nauto_half=0\nhalf=0\n", false, false, true, false},
                    MarkCase{"AutoWinsOverHalf", "[Size]\nauto_half=1\nhalf=1\n", false, false, false, true},
                    MarkCase{"Grey", "[Display]\ngrey=1\n", true, false, false, true},
                    MarkCase{"GreyLow8BitsZero", "[Display]\ngrey=256\n", false, false, false, true}),
    [](const testing::TestParamInfo<MarkCase>& info) { return std::string(info.param.name); });

// The first run has no profile and shows the defaults. The second has a file with one key, which
// must change that option alone: the delay goes from -1 to 5 and the other three stay as they
// were.
TEST_F(ViewerWindow, ProfileDefaultsAndAFileWithOnlyTheDelay) {
    run_viewer({}, [](HWND) {
        EXPECT_EQ(viewer.grey, 0);
        EXPECT_EQ(viewer.auto_half, 1);
        EXPECT_EQ(viewer.half, 0);
        EXPECT_EQ(viewer.slideshow_delay, -1);
    });
    // The first run has left its values in the global viewer, so it is reset here. Otherwise the
    // second run could pass on leftovers instead of defaults.
    reset_viewer("[Misc]\nslideshow_delay=5\n");
    run_viewer({}, [](HWND) {
        EXPECT_EQ(viewer.grey, 0);
        EXPECT_EQ(viewer.auto_half, 1);
        EXPECT_EQ(viewer.half, 0);
        EXPECT_EQ(viewer.slideshow_delay, 5);
    });
}

TEST_F(ViewerWindow, SaveProfileKeepsUnrelatedLines) {
    reset_viewer("; my settings\n[Display]\ngrey=0\nzoom=3\n[Other]\nkey=value\n");
    run_viewer({}, [](HWND window) {
        // The profile starts with grey=0, so this command switches grey on. The save that follows
        // must come second, or the file would keep the old value.
        SendMessage(window, WM_COMMAND, kCommandGrayOnly, 0);
        SendMessage(window, WM_COMMAND, kCommandSaveProfile, 0);
    });
    // The file is read after the viewer has closed, so the text also shows that nothing done on
    // closing spoils what was saved.
    const std::string text = profile_file_text();
    EXPECT_NE(text.find("; my settings"), std::string::npos);
    EXPECT_NE(text.find("zoom=3"), std::string::npos);
    EXPECT_NE(text.find("[Other]\nkey=value"), std::string::npos);
    EXPECT_NE(text.find("grey=1"), std::string::npos);
    // The profile above has no such key, so finding it shows that a save adds the options the file
    // lacks, even those still at their default.
    EXPECT_NE(text.find("slideshow_delay=-1"), std::string::npos);
}

// The extended mode's key is read with the others and written by Save
// Profile only when the mode is on (from the file or the command line) or
// the file holds a value for it: saved without it, a profile is byte for
// byte what it always was.
TEST_F(ViewerWindow, TheExtendedKeyIsSavedOnlyWhenTheModeIsOnOrTheKeyIsThere) {
    // The end of the saved text is the same in all cases. Just the [Display] section differs,
    // which keeps the table below to the lines that matter.
    const std::string rest = "\n[Size]\nhalf=0\nauto_half=1\n\n[Misc]\nslideshow_delay=-1\n";
    // One start-up: the profile on disk and the words on the command line, then the mode they must
    // give and the exact file that a save must leave.
    struct Case {
        const char* name;
        const char* profile;  // nullptr: no file
        std::vector<std::string> words;
        uint8_t extended;
        std::string saved;
    };
    // A key already in the file keeps its place and missing ones go after it, so extended stands
    // before grey where the file had it and after grey where it is new. The command line beats a 0
    // in the file. An empty value reads as 0 and stays empty when saved, while 256 is cut to 0 and
    // saved as 0.
    const Case cases[] = {
        {"no file", nullptr, {}, 0, "[Display]\ngrey=0\n" + rest},
        {"no file, --extended", nullptr, {"--extended"}, 1, "[Display]\ngrey=0\nextended=1\n" + rest},
        {"on in the file", "[Display]\nextended=1\n", {}, 1, "[Display]\nextended=1\ngrey=0\n" + rest},
        {"off in the file", "[Display]\nextended=0\n", {}, 0, "[Display]\nextended=0\ngrey=0\n" + rest},
        {"off in the file, --extended", "[Display]\nextended=0\n", {"--extended"}, 1,
         "[Display]\nextended=1\ngrey=0\n" + rest},
        {"low 8 bits zero", "[Display]\nextended=256\n", {}, 0, "[Display]\nextended=0\ngrey=0\n" + rest},
        {"empty value", "[Display]\nextended=\n", {}, 0, "[Display]\nextended=\ngrey=0\n" + rest},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_viewer(c.profile);
        run_viewer(c.words, [&](HWND window) {
            EXPECT_EQ(viewer.extended, c.extended);
            // The option must not be taken for a file name: with --extended as the one word, the
            // list stays empty.
            EXPECT_EQ(viewer.file_count, 0);
            SendMessage(window, WM_COMMAND, kCommandSaveProfile, 0);
        });
        EXPECT_EQ(profile_file_text(), c.saved);
    }
}

// --extended is the one word that names no file, wherever it stands; a file
// of that name is ./--extended. The mode shows the progressive file, which
// the default mode refuses as it always has.
TEST_F(ViewerWindow, TheExtendedOptionShowsAProgressiveFile) {
    const std::string picture = progressive_picture();
    // One command line with the number of names it must leave in the list, the mode, the title
    // after the first decode and the text of the error box. An empty message means that no box may
    // appear.
    struct Case {
        const char* name;
        std::vector<std::string> words;
        int16_t files;
        uint8_t extended;
        std::string title;
        std::string message;
    };
    // Ten pictures fill the file list, so the option comes as the eleventh word. It must still be
    // noticed, although a name in that place would be dropped.
    std::vector<std::string> eleven(10, picture);
    eleven.push_back("--extended");
    const std::string shown = "WinKVT 1.2 <prog.jpg 640x480 411> shrinked 2x";
    // The 640x480 in the title is the size after halving, hence "shrinked 2x". In the last row
    // "--extended" is cut to its first eight characters, "--extend", in the title, while the
    // message gives the path in full.
    const Case cases[] = {
        {"first", {"--extended", picture}, 1, 1, shown, ""},
        {"after ten files", eleven, 10, 1, shown, ""},
        {"not given", {picture}, 1, 0, "WinKVT 1.2 <prog.jpg failed>", picture + ": Marker c2 shouldn't be here!"},
        {"a file so named", {"./--extended"}, 1, 0, "WinKVT 1.2 <--extend failed>", "Can't open ./--extended..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_viewer();
        run_viewer(c.words, [&](HWND window) {
            EXPECT_EQ(viewer.file_count, c.files);
            EXPECT_EQ(viewer.extended, c.extended);
            EXPECT_EQ(title_of(window), c.title);
            if (c.message.empty()) {
                EXPECT_TRUE(modals_seen.empty());
            } else {
                // This has to stop the callback on failure, because the next line reads
                // modals_seen[0], which does not exist in an empty list.
                ASSERT_EQ(modals_seen.size(), 1u);
                EXPECT_EQ(modals_seen[0].text, c.message);
            }
        });
    }
}

// The sample kvt.ini that the package carries holds every option at its
// default: it reads as no file does, and saving the defaults over it leaves
// it byte for byte, its comments too.
TEST_F(ViewerWindow, TheSampleProfileHoldsTheDefaults) {
    // The path is relative, so the test has to run from the folder that holds examples. Binary
    // mode keeps the line ends as they are, which the byte for byte comparison at the end depends
    // on.
    std::ifstream in("examples/kvt.ini", std::ios::binary);
    const std::string sample((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that could not be opened gives an empty string. Stopping here tells that case apart
    // from a profile with wrong contents.
    ASSERT_FALSE(sample.empty());
    // A copy of the five options, taken while a run is going on, so that two runs can be compared
    // after the viewer has been reset between them. The members are ints, wide enough for the
    // delay of -1.
    struct Options {
        int grey, auto_half, half, slideshow_delay, extended;
        bool operator==(const Options&) const = default;
    };
    auto options = [] {
        return Options{viewer.grey, viewer.auto_half, viewer.half, viewer.slideshow_delay, viewer.extended};
    };
    Options defaults{}, from_sample{};
    run_viewer({}, [&](HWND) { defaults = options(); });
    reset_viewer(sample.c_str());
    // The options are copied before the save, so they show what was read from the sample, and the
    // save then writes those same values over it.
    run_viewer({}, [&](HWND window) {
        from_sample = options();
        SendMessage(window, WM_COMMAND, kCommandSaveProfile, 0);
    });
    EXPECT_TRUE(from_sample == defaults);
    EXPECT_EQ(profile_file_text(), sample);
}

TEST_F(ViewerWindow, FitsTheWindowToSmallWideAndTallPictures) {
    run_viewer({}, [](HWND window) {
        // The expected sizes are built from the system metrics and not from fixed numbers, so the
        // table holds for any frame, menu or bar size the desktop uses.
        const int frame_x = GetSystemMetrics(SM_CXFRAME), frame_y = GetSystemMetrics(SM_CYFRAME);
        const int extra_h = GetSystemMetrics(SM_CYMENU) + GetSystemMetrics(SM_CYCAPTION) + 2 * frame_y;
        const int bar_w = GetSystemMetrics(SM_CXVSCROLL), bar_h = GetSystemMetrics(SM_CYHSCROLL);
        // The limits of 992 and 736 used in the table hold on a screen of 1024 by 768. On another
        // screen the test stops here, before the cases could mislead.
        ASSERT_EQ(viewer.max_window_width, 1024 - 32);
        ASSERT_EQ(viewer.max_window_height, 768 - 32);

        struct Case { int width, height, window_w, window_h; bool h_bar, v_bar; };
        // A side that fits gives picture plus frame; a side that does not is held at the limit. A
        // bar adds its thickness across its own direction: 1500x200 is 992 wide, and its height
        // grows by bar_h for the horizontal bar. With both bars even the limits grow, to 992 +
        // bar_w and 736 + bar_h.
        const Case cases[] = {
            {300, 200, 300 + 2 * frame_x, 200 + extra_h, false, false},
            {1500, 200, 992, 200 + extra_h + bar_h, true, false},
            {300, 1200, 300 + 2 * frame_x + bar_w, 736, false, true},
            {1500, 1200, 992 + bar_w, 736 + bar_h, true, true},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
            // Starting from 5 makes it visible that fitting sets both positions back to 0. From 0
            // the check below would prove nothing.
            viewer.h_pos = viewer.v_pos = 5;
            show_image(window, c.width, c.height);
            const RECT r = window_rect(window);
            EXPECT_EQ(r.left, 10);
            EXPECT_EQ(r.top, 10);
            EXPECT_EQ(r.right - r.left, c.window_w);
            EXPECT_EQ(r.bottom - r.top, c.window_h);
            EXPECT_EQ(viewer.h_pos, 0);
            EXPECT_EQ(viewer.v_pos, 0);
            RECT client{};
            GetClientRect(window, &client);
            int lo = 0, hi = 0;
            GetScrollRange(window, SB_HORZ, &lo, &hi);
            EXPECT_EQ(hi > lo, c.h_bar);
            if (c.h_bar) {
                // The furthest position is the part of the picture that does not fit. With a
                // client 980 wide, a picture of 1500 scrolls to 520, where its last column meets
                // the right edge.
                EXPECT_EQ(hi, c.width - client.right);
            }
            GetScrollRange(window, SB_VERT, &lo, &hi);
            EXPECT_EQ(hi > lo, c.v_bar);
            if (c.v_bar) {
                EXPECT_EQ(hi, c.height - client.bottom);
            }
            if (!c.h_bar) {
                EXPECT_EQ(client.right, c.width);
            }
            if (!c.v_bar) {
                EXPECT_EQ(client.bottom, c.height);
            }
        }
    });
}

TEST_F(ViewerWindow, PaintsTheSampleWithItsOwnColoursPixelForPixel) {
    run_viewer({sample("colour-411.jpg")}, [](HWND window) {
        ASSERT_NE(viewer.shown_image, 0u);
        // Both pictures have to be in one pixel format for QImage to compare them pixel by pixel.
        const QImage shown = grab_client(window).convertToFormat(QImage::Format_RGB32);
        const QImage expected = expected_picture(viewer.shown_image);
        // Sizes are checked first, so that a wrong fit is reported as such and not as wrong
        // colours.
        ASSERT_EQ(shown.size(), expected.size());
        EXPECT_TRUE(shown == expected);
    });
}

TEST_F(ViewerWindow, RepaintsKeepTheCountOfMemoryBlocks) {
    run_viewer({sample("colour-411.jpg")}, [](HWND window) {
        ASSERT_NE(viewer.shown_image, 0u);
        // The counts are taken after the picture is up, so what the decode and the window keep for
        // good is already in them. Any change after the loop comes from painting.
        const int locals = live_local_blocks(), globals = live_global_blocks();
        for (int i = 0; i < 50; ++i) {
            InvalidateRect(window, nullptr, false);
            // Forces the paint at once. Without it the fifty invalid areas could merge into a
            // single repaint and a block lost per paint would hardly show.
            UpdateWindow(window);
        }
        EXPECT_EQ(live_local_blocks(), locals);
        EXPECT_EQ(live_global_blocks(), globals);
    });
}

// The window colour beside the picture is checked on screen: a grab repaints
// without the erase that the screen keeps.
TEST_F(ViewerWindow, ANarrowPictureKeepsTheWholeMenuBarAndSitsTopLeft) {
    run_viewer({}, [](HWND window) {
        // 60 pixels are fewer than the menu bar needs, so here the menu bar and not the picture
        // decides how wide the window is.
        show_image(window, 60, 40);
        QWidget* top = widget_of(window);
        QMenuBar* bar = top->findChild<QMenuBar*>();
        ASSERT_NE(bar, nullptr);
        for (QAction* popup : bar->actions())
            EXPECT_LE(bar->actionGeometry(popup).right(), bar->width()) << popup->text().toStdString();
        // When its items do not fit, a QMenuBar hides some of them behind a tool button. That
        // button may exist as a child, but it must not be visible.
        for (QWidget* child : bar->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (child->inherits("QToolButton")) {
                EXPECT_FALSE(child->isVisible()) << "the button of the items left out";
            }
        }
        RECT client{};
        GetClientRect(window, &client);
        // The client area is wider than the picture because of the menu bar, yet its height is
        // still exactly that of the picture, and neither direction may scroll.
        EXPECT_GT(client.right, 60);
        EXPECT_EQ(client.bottom, 40);
        EXPECT_EQ(viewer.h_max, 0);
        EXPECT_EQ(viewer.v_max, 0);
        const QImage shown = grab_client(window).convertToFormat(QImage::Format_RGB32);
        // Just the 60x40 corner is compared, since the rest of the client area holds no picture.
        EXPECT_TRUE(shown.copy(0, 0, 60, 40) == expected_picture(viewer.shown_image));
    });
}

TEST_F(ViewerWindow, PaintsAtTheScrollPosition) {
    run_viewer({}, [](HWND window) {
        show_image(window, 1500, 1200);
        // The scroll code travels in wParam and the thumb position in the low word of lParam.
        SendMessage(window, WM_HSCROLL, SB_THUMBPOSITION, MAKELPARAM(100, 0));
        SendMessage(window, WM_VSCROLL, SB_THUMBPOSITION, MAKELPARAM(40, 0));
        const QImage shown = grab_client(window).convertToFormat(QImage::Format_RGB32);
        // The client's top left pixel must be picture pixel (100, 40), so the expected part is cut
        // out there, at the size of the client area.
        const QImage part = expected_picture(viewer.shown_image).copy(100, 40, shown.width(),
                                                                       shown.height());
        EXPECT_TRUE(shown == part);
        // Rows padded to four bytes.
        show_image(window, 301, 201);
        // A new picture starts at position 0 again and this one fits without bars, so the whole
        // client area is compared with no offset.
        EXPECT_TRUE(grab_client(window).convertToFormat(QImage::Format_RGB32) ==
                    expected_picture(viewer.shown_image));
    });
}

TEST_F(ViewerWindow, ScrollStepsClampAndStopAtTheEnds) {
    run_viewer({}, [](HWND window) {
        show_image(window, 1500, 1200);
        const int16_t page = viewer.h_page, maximum = viewer.h_max;
        // The steps below need room: 77 has to lie inside the range for the thumb to land on it
        // exactly.
        ASSERT_GT(maximum, 100);
        RECT client{};
        GetClientRect(window, &client);
        EXPECT_EQ(page, client.right / 4);

        // The position before, the scroll code, the thumb position and the position expected
        // after. The thumb counts just for the thumb codes and is 0 elsewhere.
        struct Step { int from; WPARAM code; int thumb; int to; };
        // A line is 8 pixels and a page a quarter of the client width. From 20, one line up gives
        // 12; from 4 it would give -4, which becomes 0. From maximum - 3, a page down would
        // overshoot and stops at maximum, as does a thumb position of 30000.
        const Step steps[] = {
            {0, SB_LINEUP, 0, 0},                     // nothing moves at the top
            {0, SB_LINEDOWN, 0, 8},
            {20, SB_LINEUP, 0, 12},
            {4, SB_LINEUP, 0, 0},                     // clamped to 0
            {0, SB_PAGEDOWN, 0, page},
            {page + 3, SB_PAGEUP, 0, 3},
            {maximum, SB_LINEDOWN, 0, maximum},       // nothing at the end
            {maximum - 3, SB_PAGEDOWN, 0, maximum},
            {10, SB_THUMBPOSITION, 77, 77},
            {10, SB_THUMBPOSITION, 30000, maximum},
            {10, SB_THUMBTRACK, 77, 10},              // dragging moves nothing yet
            {10, SB_TOP, 0, 10},
            {10, SB_BOTTOM, 0, 10},
            {10, SB_ENDSCROLL, 0, 10},
        };
        for (const Step& s : steps) {
            SCOPED_TRACE(std::to_string(s.from) + " code " + std::to_string(s.code));
            // The viewer's own position and the bar's are set together, so each step starts from
            // an agreed state and does not depend on the one before.
            viewer.h_pos = static_cast<int16_t>(s.from);
            SetScrollPos(window, SB_HORZ, s.from, true);
            SendMessage(window, WM_HSCROLL, s.code, MAKELPARAM(static_cast<uint16_t>(s.thumb), 0));
            EXPECT_EQ(viewer.h_pos, s.to);
            EXPECT_EQ(GetScrollPos(window, SB_HORZ), s.to);
        }
        viewer.v_pos = 0;
        SendMessage(window, WM_VSCROLL, SB_PAGEDOWN, 0);
        EXPECT_EQ(viewer.v_pos, viewer.v_page);
        EXPECT_EQ(GetScrollPos(window, SB_VERT), viewer.v_page);
    });
}

TEST_F(ViewerWindow, ResizingSetsRangesAndBringsPositionsBack) {
    run_viewer({}, [](HWND window) {
        show_image(window, 1500, 1200);
        // Both positions start at the far end of the old ranges, where a wrong range after the
        // resize would leave them outside.
        viewer.h_pos = viewer.h_max;
        viewer.v_pos = viewer.v_max;
        RECT r = window_rect(window);
        MoveWindow(window, r.left, r.top, 700, 500, true);
        pump_events(50);
        RECT client{};
        GetClientRect(window, &client);
        // A smaller client area leaves more of the picture hidden, so ranges and page sizes must
        // all be worked out again from the new client size.
        EXPECT_EQ(viewer.h_max, 1500 - client.right);
        EXPECT_EQ(viewer.v_max, 1200 - client.bottom);
        EXPECT_EQ(viewer.h_page, client.right / 4);
        EXPECT_EQ(viewer.v_page, client.bottom / 4);
        EXPECT_LE(viewer.h_pos, viewer.h_max);
        EXPECT_LE(viewer.v_pos, viewer.v_max);

        show_image(window, 200, 100);
        // Now the window is much larger than the picture. The difference of picture and client
        // would be negative, and the range must be 0 instead.
        MoveWindow(window, r.left, r.top, 900, 700, true);
        pump_events(50);
        int lo = 0, hi = 0;
        GetScrollRange(window, SB_HORZ, &lo, &hi);
        EXPECT_EQ(hi, 0);
        GetScrollRange(window, SB_VERT, &lo, &hi);
        EXPECT_EQ(hi, 0);
        EXPECT_EQ(viewer.h_pos, 0);
        EXPECT_EQ(viewer.v_pos, 0);
    });
}

TEST_F(ViewerWindow, TitlesAfterSuccessAndFailureAndTheErrorBox) {
    run_viewer({sample("large-411.jpg"), "tests/gui/fixtures/missing.jpg"}, [](HWND window) {
        // The file is 1280x960. The automatic choice halves it at start-up, and the title gives
        // the halved size.
        EXPECT_EQ(title_of(window), "WinKVT 1.2 <large-41.jpg 640x480 411> shrinked 2x");
        SendMessage(window, WM_COMMAND, kCommandFullSize, 0);
        // Redraw decodes the file again, now with the full size chosen just before, so the order
        // of the two commands matters.
        SendMessage(window, WM_COMMAND, kCommandRedraw, 0);
        EXPECT_EQ(title_of(window), "WinKVT 1.2 <large-41.jpg 1280x960 411>");
        EXPECT_TRUE(modals_seen.empty());

        // Releasing the space bar moves on to the second name, which does not exist, so this
        // decode fails.
        SendMessage(window, WM_KEYUP, VK_SPACE, 0);
        EXPECT_EQ(viewer.current_file, 1);
        EXPECT_EQ(title_of(window), "WinKVT 1.2 <missing.jpg failed>");
        ASSERT_EQ(modals_seen.size(), 1u);
        EXPECT_EQ(modals_seen[0].caption, "WinKVT 1.2");
        // The decoder's text may end in line breaks that the box does not show. They are taken off
        // here before the two are compared.
        std::string message = decoder_error_text();
        while (!message.empty() && message.back() == '\n') message.pop_back();
        EXPECT_EQ(modals_seen[0].text, message);
        EXPECT_NE(message.find("missing.jpg"), std::string::npos);
        EXPECT_EQ(viewer.shown_image, 0u);
        EXPECT_EQ(viewer.shown_width, 1280);      // the previous picture's size stays
    });
}

TEST_F(ViewerWindow, RedrawBeforeAnyFileFailsOnTheEmptyName) {
    run_viewer({}, [](HWND window) {
        SendMessage(window, WM_COMMAND, kCommandRedraw, 0);
        // With no file chosen the name is empty, so nothing stands between the bracket and the
        // word "failed".
        EXPECT_EQ(title_of(window), "WinKVT 1.2 < failed>");
        EXPECT_EQ(modals_seen.size(), 1u);
    });
}

TEST_F(ViewerWindow, MenusAreGrayedDuringADecodeAndEnabledAfter) {
    run_viewer({}, [](HWND window) {
        // The file is put into the list by hand, as the one entry. The count has to be set too,
        // and split_file_name has to run so that the name parts match the new entry.
        std::strcpy(viewer.file_list[0], "tests/gui/fixtures/grey-480-rows.jpg");
        viewer.file_count = 1;
        split_file_name();
        bool checked_during = false;
        // The callback must be set before Redraw starts the decode. It looks at the menus in the
        // middle of it, a state that is over by the time SendMessage returns.
        during_next_decode([&] {
            checked_during = true;
            EXPECT_TRUE(is_grayed_at(0));
            EXPECT_TRUE(is_grayed_at(1));
            EXPECT_FALSE(is_grayed_at(2));         // Help stays usable
            EXPECT_TRUE(close_grayed());
        });
        SendMessage(window, WM_COMMAND, kCommandRedraw, 0);
        // Without this flag the test would pass even if the callback never ran and none of its
        // checks were made.
        EXPECT_TRUE(checked_during);
        EXPECT_FALSE(is_grayed_at(0));
        EXPECT_FALSE(is_grayed_at(1));
        EXPECT_FALSE(close_grayed());
    });
}

TEST_F(ViewerWindow, SplitFileNameCutsNameAndExtension) {
    struct Case { const char* path; const char* name; const char* ext; };
    // A name keeps at most eight characters and an extension four, its dot included. A dot in a
    // folder name starts no extension, as "/dir.d/noext" shows. In text that is not UTF-8 the same
    // limits count bytes: "abc", three stray bytes and "xy" make eight.
    const Case cases[] = {
        {"/pics/PHOTO.JPG", "PHOTO", ".JPG"},
        {"  /pics/a long name.jpeg", "a long n", ".jpe"},
        {"relative", "relative", ""},
        {"/dir.d/noext", "noext", ""},
        {"", "", ""},
        // Characters, not bytes, and never half of one.
        {"/p/a\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4.jpg",
         "a\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4", ".jpg"},
        {"/p/\u65e5\u672c\u8a9e\u306e\u5199\u771f\u30d5\u30a1\u30a4\u30eb.j\u00e9p\u00e9g",
         "\u65e5\u672c\u8a9e\u306e\u5199\u771f\u30d5\u30a1", ".j\u00e9p"},
        {"/p/\U0001f600\U0001f600.\U0001f600\U0001f600\U0001f600\U0001f600",
         "\U0001f600\U0001f600", ".\U0001f600\U0001f600\U0001f600"},
        // Not UTF-8 (a stray byte, a cut character, an overlong slash): bytes.
        {"/p/abc\xff\xfe\xfdxyz.jpg", "abc\xff\xfe\xfdxy", ".jpg"},
        {"/p/\xc3\x84.\xc3jpeg", "\xc3\x84", ".\xc3jp"},
        {"/p/abcdefg\xc0\xafh.jpg", "abcdefg\xc0", ".jpg"},
    };
    for (const Case& c : cases) {
        // split_file_name takes its path from the current entry of the list, so each case is
        // written to entry 0 and that entry made current.
        std::strcpy(viewer.file_list[0], c.path);
        viewer.current_file = 0;
        split_file_name();
        EXPECT_STREQ(viewer.file_name, c.name) << c.path;
        EXPECT_STREQ(viewer.file_ext, c.ext) << c.path;
    }
}

TEST(NextToken, FindsTheWordAfterTheRunOfBlanks) {
    const char* text = "a  bc d ";
    // The result points into the text that was passed in, so it can be passed on to find the word
    // after it.
    EXPECT_STREQ(next_token(text), "bc d ");
    EXPECT_STREQ(next_token(next_token(text)), "d ");
    // Blanks with no word after them give null and not an empty string, the same as a text without
    // blanks.
    EXPECT_EQ(next_token("d "), nullptr);
    EXPECT_EQ(next_token("word"), nullptr);
    // A leading blank counts as the end of an empty first word, so the first real word is the one
    // found.
    EXPECT_STREQ(next_token(" lead"), "lead");
}
