// The viewer's commands, keys, progress pump, slide show, drops, open dialog,
// dialogs and help, driven through the real window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDropEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "blocks/parallel.h"
#include "platform/memory.h"
#include "platform/profile.h"
#include "platform/qt/test_support.h"
#include "decoder/decoder.h"
#include "tests/gui/gui_support.h"
#include "tests/support/scratch.h"
#include "tests/support/deadline.h"
#include "viewer/viewer.h"

namespace {

// The fixture resets the global viewer once before each test. A test that needs a profile of its
// own, or that runs the viewer several times from a fresh state, calls reset_viewer again in its
// body, before run_viewer.
struct ViewerCommands : testing::Test {
    void SetUp() override { reset_viewer(); }
};

// Titles cut a name to eight characters and a three-letter extension, so this file and the one
// with restart markers both show as grey-480.jpg, and one list of expected titles serves both.
const std::string kRows480 = "tests/gui/fixtures/grey-480-rows.jpg";
// The same picture with a restart marker after every MCU row. Both are
// decoded on the workers however small they are and however few processors
// the machine has, the one without markers in chunks of a few hundred bytes.
const std::string kRows480Restarts = "tests/gui/fixtures/grey-480-rows-restarts.jpg";
// The settings live in the global viewer for as long as this object does. The destructor writes
// fixed values, 0 threads and a default DecodeTuning, not the ones it found, so of two nested
// objects the inner one would end the effect of the outer.
struct OnTheWorkers {
    OnTheWorkers() {
        viewer.decoder_threads = 4;
        viewer.decoder_tuning.min_parallel_blocks = 0;
        viewer.decoder_tuning.chunk_bytes = 400;
    }
    ~OnTheWorkers() {
        viewer.decoder_threads = 0;
        viewer.decoder_tuning = DecodeTuning{};
    }
};

// Three pictures with distinct names in a folder of their own.
std::vector<std::string> three_pictures(const std::string& folder_name) {
    const std::string dir = scratch_folder() + "/" + folder_name;
    std::filesystem::create_directories(dir);
    std::vector<std::string> paths;
    for (const char* name : {"A.jpg", "B.jpg", "E.jpg"}) {
        paths.push_back(dir + "/" + name);
        // Without overwrite_existing copy_file throws when the target exists, as it does if an
        // earlier call left its copies in the folder. The copies have the same content, so their
        // titles differ in the name alone.
        std::filesystem::copy_file(sample("colour-444.jpg"), paths.back(),
                                   std::filesystem::copy_options::overwrite_existing);
    }
    return paths;
}

// Puts the paths into one drop as file URLs, followed by a web URL that has no local path.
// sendEvent delivers at once, so the handlers have run when this returns, and the mime data, which
// the events hold by pointer, can live on the stack.
void drop_files(HWND window, const std::vector<std::string>& paths) {
    QMimeData data;
    QList<QUrl> urls;
    for (const std::string& p : paths) urls << QUrl::fromLocalFile(QString::fromStdString(p));
    urls << QUrl("https://example.invalid/not-a-file.jpg");
    data.setUrls(urls);
    // Qt takes a drop only where the drag entered.
    QDragEnterEvent enter(QPoint(20, 40), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(client_of(window), &enter);
    QDropEvent drop(QPointF(20, 40), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(client_of(window), &drop);
}

// Writes the list straight into the global viewer, past the open dialog and the drop code. Nothing
// is decoded by this: a test sends kCommandRedraw afterwards to show the current entry.
void set_list(const std::vector<std::string>& paths, int current) {
    for (size_t i = 0; i < paths.size(); ++i) std::strcpy(viewer.file_list[i], paths[i].c_str());
    viewer.file_count = static_cast<int16_t>(paths.size());
    viewer.current_file = static_cast<int16_t>(current);
    split_file_name();
}

// The percentage of a progress title "WinKVT 1.2 <NAME N%>", or -1 for
// any other title.
int progress_percent(const std::string& title, const std::string& name) {
    const std::string start = "WinKVT 1.2 <" + name + " ";
    if (!title.starts_with(start) || !title.ends_with("%>")) return -1;
    // For "WinKVT 1.2 <prog.jpg 42%>" start has 21 characters and the title 25, so 25 - 21 - 2 = 2
    // characters are taken: "42". The subtraction can't wrap: start ends in a blank, so the "%>"
    // found at the end lies wholly behind it.
    const std::string number = title.substr(start.size(), title.size() - start.size() - 2);
    // With one to three digits stoi can neither throw nor overflow. An empty number or one with a
    // sign or a letter gives -1, like a title of another form.
    if (number.empty() || number.size() > 3 || number.find_first_not_of("0123456789") != std::string::npos) return -1;
    return std::stoi(number);
}

// The bar after each text marks where a label ends, so a search for "version 1.2|" doesn't match a
// label that goes on after the 2. findChildren also looks into nested widgets.
std::string label_texts(QWidget* dialog) {
    std::string all;
    for (QLabel* label : dialog->findChildren<QLabel*>())
        if (!label->text().isEmpty()) all += label->text().toStdString() + "|";
    return all;
}

}  // namespace

// The same in the extended mode, which decodes a baseline file as the
// default mode does.
TEST_F(ViewerCommands, ProgressTitlesOfA480RowPicture) {
    // Declared outside both loops, so the worker settings hold for the four runs: two modes times
    // two files.
    OnTheWorkers workers;
    for (const uint8_t extended : {0, 1})
    for (const std::string& picture : {kRows480, kRows480Restarts}) run_viewer({}, [&](HWND window) {
        SCOPED_TRACE(picture + (extended ? ", extended mode" : ""));
        // The fixture resets the viewer once, not before each of the four runs, so each run sets
        // the mode itself, 0 included.
        viewer.extended = extended;
        set_list({picture}, 0);
        std::vector<std::string> titles;
        // Connected before the redraw, or the first titles would be missed. Qt emits the signal
        // when the title changes, so setting an equal title again adds no entry.
        QObject::connect(widget_of(window), &QWidget::windowTitleChanged,
                         [&](const QString& t) { titles.push_back(t.toStdString()); });
        SendMessage(window, WM_COMMAND, kCommandRedraw, 0);
        // The percentages are those of 64, 128, 192 and so on up to 448 of 480 rows, rounded down:
        // 64 / 480 is 13.3 and gives 13, 320 / 480 is 66.7 and gives 66. The next step would be
        // row 512, past the end, so the picture's own title follows 93%.
        const std::vector<std::string> expected = {
            "WinKVT 1.2 <grey-480.jpg 13%>", "WinKVT 1.2 <grey-480.jpg 26%>",
            "WinKVT 1.2 <grey-480.jpg 40%>", "WinKVT 1.2 <grey-480.jpg 53%>",
            "WinKVT 1.2 <grey-480.jpg 66%>", "WinKVT 1.2 <grey-480.jpg 80%>",
            "WinKVT 1.2 <grey-480.jpg 93%>", "WinKVT 1.2 <grey-480.jpg 40x480  Y >"};
        EXPECT_EQ(titles, expected);
        // Each line compares two truth values and so checks both ways: intervals are counted for
        // the file with restart markers and none for the other, and chunks the other way round. A
        // silent fall back to decoding without the workers would fail here although the titles
        // were right.
        EXPECT_EQ(intervals_from_workers() > 0, picture == kRows480Restarts);
        EXPECT_EQ(chunks_from_workers() > 0, picture == kRows480);
    });
}

// A progressive file's scans are read into the decoder's store before any
// row is output. Meanwhile the pump runs, here after every row of a scan,
// and the title shows the share of the file read, always higher, then the
// picture's title; the menus are grayed as in any decode, and a key changes
// nothing.
TEST_F(ViewerCommands, ProgressTitlesWhileAProgressiveFileIsRead) {
    const std::string picture = progressive_picture();
    run_viewer({}, [&](HWND window) {
        viewer.extended = 1;
        // This setting makes the pump run after every row. With a longer interval the number of
        // titles would depend on the speed of the machine, and the lower limit of 80 below with
        // it.
        viewer.decoder_tuning.scan_reading_ms = 0;
        // The same picture twice, so that the right arrow has a file to go to. With a single entry
        // current_file would stay 0 whether the key was ignored or not.
        set_list({picture, picture}, 0);
        std::vector<std::string> titles;
        QObject::connect(widget_of(window), &QWidget::windowTitleChanged,
                         [&](const QString& t) { titles.push_back(t.toStdString()); });
        bool checked_during = false;
        // Has to be set before the redraw that starts the decode. The flag shows afterwards that
        // the callback ran; without it the checks inside could be skipped unnoticed.
        during_next_decode([&] {
            checked_during = true;
            EXPECT_TRUE(is_grayed_at(0));
            EXPECT_TRUE(is_grayed_at(1));
            EXPECT_FALSE(is_grayed_at(2));
            EXPECT_TRUE(close_grayed());
            SendMessage(window, WM_KEYUP, VK_RIGHT, 0);
            EXPECT_EQ(viewer.current_file, 0);
        });
        SendMessage(window, WM_COMMAND, kCommandRedraw, 0);
        EXPECT_TRUE(checked_during);
        EXPECT_FALSE(is_grayed_at(0));
        EXPECT_FALSE(close_grayed());
        // back() and pop_back() are undefined on an empty vector, so the body ends here if no
        // title came.
        ASSERT_FALSE(titles.empty());
        EXPECT_EQ(titles.back(), "WinKVT 1.2 <prog.jpg 640x480 411> shrinked 2x");
        titles.pop_back();
        // Nearly every per cent of a file of some 400 KB read a row at a time.
        EXPECT_GE(titles.size(), 80u);
        // Starting from 0 makes one comparison do several jobs: a title that isn't a progress
        // title counts as -1 and fails, and so does 0% or a repeated value. The sequence 41, 43
        // passes, 41, 41 doesn't.
        int last = 0;
        for (const std::string& t : titles) {
            const int percent = progress_percent(t, "prog.jpg");
            EXPECT_GT(percent, last) << t;
            EXPECT_LE(percent, 100) << t;
            last = percent;
        }
        EXPECT_GE(last, 95);
    });
}

TEST_F(ViewerCommands, KeysTicksAndDropsDuringADecodeChangeNothing) {
    const auto pictures = three_pictures("winkvt-gui-during");
    run_viewer({}, [&](HWND window) {
        set_list({kRows480, pictures[0], pictures[1]}, 0);
        // With a delay of an hour the timer is armed but can't fire during the test, so the one
        // tick the viewer gets is the message sent in the callback.
        viewer.slideshow_delay = 3600;
        SetTimer(window, kSlideShowTimer, 3600 * 1000u, nullptr);
        during_next_decode([&] {
            SendMessage(window, WM_KEYUP, VK_RIGHT, 0);
            SendMessage(window, WM_KEYUP, VK_SPACE, 0);
            SendMessage(window, WM_TIMER, kSlideShowTimer, 0);
            // KillTimer serves as a probe: it returns nonzero for a timer that exists, and stops
            // that timer as it answers.
            EXPECT_FALSE(KillTimer(window, kSlideShowTimer));   // the tick stopped it
            // This file isn't in the list, so a drop that was taken would show in file_count or in
            // the last entry, which are checked here and after the decode.
            drop_files(window, {pictures[2]});
            EXPECT_EQ(viewer.current_file, 0);
            EXPECT_EQ(viewer.file_count, 3);
            EXPECT_EQ(viewer.decoding, 1);
        });
        SendMessage(window, WM_COMMAND, kCommandRedraw, 0);
        EXPECT_EQ(viewer.current_file, 0);
        EXPECT_EQ(viewer.file_count, 3);
        EXPECT_EQ(viewer.file_list[2], pictures[1]);
        EXPECT_EQ(title_of(window), "WinKVT 1.2 <grey-480.jpg 40x480  Y >");
        // The decode succeeded with a file after it: the timer is armed again.
        EXPECT_TRUE(KillTimer(window, kSlideShowTimer));
    });
}

// From the program (SC_CLOSE) or from the desktop's close button, which
// stays enabled while the Close item is grayed. The decode stops at its
// next pump rather than run on to the end for no one; a progressive file
// in the extended mode is closed while its scans are read, at the first
// pump (after the first row read, with the pump's interval as it is).
TEST_F(ViewerCommands, ClosingDuringADecodeEndsTheProgramAfterIt) {
    struct Case {
        std::string picture;
        const char* profile;
    };
    // The extended mode has to come from the profile here. The picture is an argument of
    // run_viewer and is decoded before the body would be called, so a body can't set the mode in
    // time.
    const Case pictures[] = {{kRows480, nullptr}, {kRows480Restarts, nullptr},
                             {progressive_picture(), "[Display]\nextended=1\n"}};
    for (const Case& c : pictures)
    for (const bool by_button : {false, true}) {
        SCOPED_TRACE(c.picture + (by_button ? " by the close button" : " by SC_CLOSE"));
        reset_viewer(c.profile);
        // Made after reset_viewer, so that the reset can't undo its settings, and anew in each
        // round, since each round resets the viewer.
        OnTheWorkers workers;
        // Blocks may be allocated before the run, so the count is compared with this one and not
        // with zero.
        const int blocks_before = live_global_blocks();
        during_next_decode([by_button] {
            // run_viewer hands the window to its body, which doesn't run in this test, so the
            // callback looks the window up by its class.
            HWND window = FindWindow(kClassName, nullptr);
            EXPECT_TRUE(close_grayed());
            if (by_button)
                widget_of(window)->close();
            else
                SendMessage(window, WM_SYSCOMMAND, SC_CLOSE, 0);
            // The window is destroyed as soon as it is closed, while the decode that called this
            // callback is still on the stack. The decoder then has to return through code whose
            // window is gone.
            EXPECT_FALSE(IsWindow(window));
        });
        bool body_ran = false;
        EXPECT_EQ(run_viewer({c.picture}, [&](HWND) { body_ran = true; }), 0);
        EXPECT_FALSE(body_ran);          // the loop ended at once: the quit was kept
        EXPECT_EQ(std::string(decoder_error_text()), c.picture + " was not decoded to the end...\n");
        EXPECT_EQ(viewer.shown_image, 0u);
        EXPECT_EQ(live_global_blocks(), blocks_before);  // the bitmap (and the store) freed
    }
}

// The pump runs while the decoder waits for a FIFO's writer or reads a long
// stretch of zeros (a hole of 2 GB, which costs no disk), so the window
// answers and a close ends the decode at once.
TEST_F(ViewerCommands, ClosingDuringALongReadEndsTheProgram) {
    const std::string folder = scratch_folder() + "/long-read";
    // mkfifo fails if the name exists, so whatever an interrupted run has left is removed first.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::string fifo = folder + "/no-writer.jpg", zeros = folder + "/zeros.jpg";
    // Opening a FIFO to read normally blocks until a writer opens it, and here none does.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::ofstream(zeros).close();
    // resize_file needs an existing file, which is why an empty one is made first. The size is 2
    // << 30 = 2147483648 bytes, one more than a 32-bit int holds, hence the shift in uintmax_t.
    std::filesystem::resize_file(zeros, uintmax_t{2} << 30);
    for (const std::string& input : {fifo, zeros}) {
        SCOPED_TRACE(input);
        reset_viewer();
        // A failure here could be a wait without end, so each input gets a deadline of its own.
        // The demand proper is the five seconds checked below.
        Deadline deadline(30);
        bool closed_while_decoding = false;
        during_next_decode([&] {
            closed_while_decoding = true;
            SendMessage(FindWindow(kClassName, nullptr), WM_SYSCOMMAND, SC_CLOSE, 0);
        });
        const auto start = std::chrono::steady_clock::now();
        bool body_ran = false;
        EXPECT_EQ(run_viewer({input}, [&](HWND) { body_ran = true; }), 0);
        // For the FIFO no byte ever arrives, so the callback can have run only if the pump does
        // while the decoder is still waiting.
        EXPECT_TRUE(closed_while_decoding);
        EXPECT_FALSE(body_ran);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        EXPECT_EQ(viewer.shown_image, 0u);
    }
    std::filesystem::remove_all(folder);
}

// Input that never ends is given up with the decoder's message.
TEST_F(ViewerCommands, EndlessInputFailsWithItsMessage) {
    Deadline deadline(30);
    run_viewer({"/dev/zero"}, [&](HWND window) {
        EXPECT_EQ(title_of(window), "WinKVT 1.2 <zero failed>");
        ASSERT_EQ(modals_seen.size(), 1u);
        EXPECT_EQ(modals_seen[0].text, "/dev/zero doesn't look like a JPEG...");  // the box drops the line feed
    });
}

TEST_F(ViewerCommands, KeysStepThroughTheListAndStopAtItsEnds) {
    const auto pictures = three_pictures("winkvt-gui-keys");
    run_viewer(pictures, [&](HWND window) {
        struct Step { WPARAM key; int expected; };
        // Each step starts where the one before it ended, so their order matters. Among the
        // indices 0 to 2, Back at 0 and Space at 2 stay put, as does Up at 0; the others move by
        // one. Shift comes last and goes from 0 to 1, which is why the final title names B.jpg.
        const Step steps[] = {{VK_BACK, 0}, {VK_RIGHT, 1}, {'N', 2}, {VK_SPACE, 2},
                              {VK_LEFT, 1}, {VK_PRIOR, 0}, {VK_UP, 0}, {VK_SHIFT, 1}};
        for (const Step& s : steps) {
            // Counted before each key, so that a message box shown at either end of the list would
            // fail the step that caused it.
            const size_t boxes = modals_seen.size();
            SendMessage(window, WM_KEYUP, s.key, 0);
            EXPECT_EQ(viewer.current_file, s.expected) << "key " << s.key;
            EXPECT_EQ(modals_seen.size(), boxes);
        }
        EXPECT_EQ(title_of(window), "WinKVT 1.2 <B.jpg 480x360 444>");
    });
}

TEST_F(ViewerCommands, SlideShowRunsOnceThroughTheList) {
    // Replaces the state that the fixture set up. It has to come before run_viewer, because the
    // pictures are arguments and the first of them is shown before the body runs.
    reset_viewer("[Misc]\nslideshow_delay=0\n");
    const auto pictures = three_pictures("winkvt-gui-slides");
    run_viewer(pictures, [&](HWND window) {
        pump_events(400);
        // The show goes from 0 to 1 to 2 and stays there; one that started over at the end could
        // be at another index by now.
        EXPECT_EQ(viewer.current_file, 2);
        EXPECT_EQ(title_of(window), "WinKVT 1.2 <E.jpg 480x360 444>");
        EXPECT_FALSE(KillTimer(window, kSlideShowTimer));   // not armed at the last file
    });
}

// The profile's delay is a signed 16-bit number of seconds, as the viewer
// keeps it: long delays up to 32767 are taken in full, and larger numbers
// wrap (65537 is 1, 40000 is -25536: no slide show).
TEST_F(ViewerCommands, ProfileDelaysAreSigned16BitSeconds) {
    const struct {
        const char* value;
        // The products need more than 16 bits although the delay itself has 16: 99 * 1000 is
        // already above 65535, and 32767 * 1000 = 32767000 still fits an int.
        int interval;  // ms; -1: no timer
    } cases[] = {{"99", 99000}, {"32767", 32767000}, {"65537", 1000}, {"40000", -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        reset_viewer((std::string("[Misc]\nslideshow_delay=") + c.value + "\n").c_str());
        run_viewer({}, [&](HWND window) {
            // The timer is armed when another file follows the one shown, so the list needs two
            // entries; with one, each case would give -1.
            set_list({sample("grey.jpg"), sample("grey.jpg")}, 0);
            SendMessage(window, WM_COMMAND, kCommandRedraw, 0);
            QTimer* timer = nullptr;
            // The interval is read from the Qt timer behind the window, since waiting for a tick
            // of up to nine hours is out of the question. Without an active timer the pointer
            // stays null and counts as -1.
            for (QTimer* t : widget_of(window)->findChildren<QTimer*>())
                if (t->isActive()) timer = t;
            EXPECT_EQ(timer ? timer->interval() : -1, c.interval);
        });
    }
}

TEST_F(ViewerCommands, TwelveDroppedFilesGiveTheFirstTen) {
    run_viewer({}, [](HWND window) {
        std::vector<std::string> paths;
        // The numbers in the names make the order of the list checkable. Apart from the first,
        // replaced below, the files needn't exist, because a drop decodes the first entry and
        // merely lists the others.
        for (int i = 0; i < 12; ++i) paths.push_back("/no/such/dropped " + std::to_string(i) + ".jpg");
        // Made absolute for the file URL, and kept in that form because the list is compared with
        // it as text.
        paths[0] = std::filesystem::absolute(sample("colour-422.jpg")).string();
        drop_files(window, paths);
        ASSERT_EQ(viewer.file_count, 10);
        for (int i = 0; i < 10; ++i) EXPECT_EQ(viewer.file_list[i], paths[i]);
        EXPECT_EQ(viewer.current_file, 0);
        EXPECT_EQ(title_of(window), "WinKVT 1.2 <colour-4.jpg 480x360 422>");
    });
}

TEST_F(ViewerCommands, OpenTakesOneFileOrSeveralAsFullPaths) {
    // The blank in the folder's name is deliberate: code that split the chosen paths at blanks
    // would give wrong entries here.
    const auto pictures = three_pictures("winkvt-gui-open dir");
    const std::string dir = std::filesystem::path(pictures[0]).parent_path().string();
    struct Case { QString typed; std::vector<std::string> expected; };
    const Case cases[] = {
        {"B.jpg", {pictures[1]}},
        {"\"A.jpg\" \"B.jpg\" \"E.jpg\"", pictures},
    };
    for (const Case& c : cases) {
        reset_viewer();
        // This runs inside the dialog's own event loop: the SendMessage with kCommandOpen below
        // returns once the dialog has been closed here.
        modal_answer = [&](HWND modal) {
            auto* dialog = qobject_cast<QFileDialog*>(widget_of(modal));
            // ASSERT returns from this lambda and not from the test, which is enough to keep the
            // null pointer from being used below.
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->nameFilters(), QStringList{"JPEG (*.jpg)"});
            dialog->setDirectory(QString::fromStdString(dir));
            // fileNameEdit is the object name of the line edit in Qt's own file dialog; a native
            // dialog has no such child. Several names are typed in quotes, one name without.
            dialog->findChild<QLineEdit*>("fileNameEdit")->setText(c.typed);
            // QFileDialog redeclares accept() as protected, while in QDialog it is public. The
            // call goes through the base class for that reason and, being virtual, still runs the
            // file dialog's version.
            static_cast<QDialog*>(dialog)->accept();
        };
        run_viewer({}, [&](HWND window) {
            SendMessage(window, WM_COMMAND, kCommandOpen, 0);
            ASSERT_EQ(viewer.file_count, static_cast<int16_t>(c.expected.size()));
            for (size_t i = 0; i < c.expected.size(); ++i)
                EXPECT_EQ(viewer.file_list[i], c.expected[i]);
            EXPECT_EQ(viewer.current_file, 0);
            EXPECT_NE(viewer.shown_image, 0u);
        });
    }
}

TEST_F(ViewerCommands, CancelledOpenChangesNothing) {
    run_viewer({sample("grey.jpg")}, [](HWND window) {
        const HGLOBAL shown = viewer.shown_image;
        SendMessage(window, WM_COMMAND, kCommandOpen, 0);   // the default answer cancels
        EXPECT_EQ(viewer.file_count, 1);
        EXPECT_EQ(viewer.shown_image, shown);
        // One modal was seen, so the dialog did open; otherwise a command that was simply ignored
        // would pass the checks above as well.
        ASSERT_EQ(modals_seen.size(), 1u);
    });
}

TEST_F(ViewerCommands, OptionMarksAndTheValuesSaveProfileWrites) {
    run_viewer({}, [](HWND window) {
        SendMessage(window, WM_COMMAND, kCommandSaveProfile, 0);
        const std::string defaults = profile_file_text();
        // Each search starts where the previous line was found, so the four lines must stand in
        // this order. The line feed in each pattern keeps -1 from matching the start of a longer
        // number.
        size_t at = 0;
        for (const char* line : {"grey=0\n", "half=0\n", "auto_half=1\n", "slideshow_delay=-1\n"}) {
            const size_t found = defaults.find(line, at);
            EXPECT_NE(found, std::string::npos) << line;
            // A line that is missing leaves the position as it was. Storing npos would make the
            // searches after it fail too and hide which line is really absent.
            if (found != std::string::npos) at = found;
        }

        SendMessage(window, WM_COMMAND, kCommandHalfSize, 0);
        EXPECT_TRUE(is_checked(kCommandHalfSize));
        EXPECT_FALSE(is_checked(kCommandAuto));
        SendMessage(window, WM_COMMAND, kCommandAuto, 0);
        EXPECT_TRUE(is_checked(kCommandAuto));
        EXPECT_FALSE(is_checked(kCommandHalfSize));
        SendMessage(window, WM_COMMAND, kCommandSaveProfile, 0);
        // Half size had set half to 1 and auto_half to 0; Auto then set auto_half and left half
        // alone, so both are 1 while the menu marks Auto alone. Full size, below, clears both.
        EXPECT_NE(profile_file_text().find("half=1\nauto_half=1\n"), std::string::npos);

        SendMessage(window, WM_COMMAND, kCommandFullSize, 0);
        EXPECT_TRUE(is_checked(kCommandFullSize));
        EXPECT_FALSE(is_checked(kCommandAuto));
        SendMessage(window, WM_COMMAND, kCommandGrayOnly, 0);
        EXPECT_TRUE(is_checked(kCommandGrayOnly));
        SendMessage(window, WM_COMMAND, kCommandSaveProfile, 0);
        EXPECT_NE(profile_file_text().find("half=0\nauto_half=0\n"), std::string::npos);
        EXPECT_NE(profile_file_text().find("grey=1"), std::string::npos);
        SendMessage(window, WM_COMMAND, kCommandGrayOnly, 0);
        EXPECT_FALSE(is_checked(kCommandGrayOnly));
        EXPECT_EQ(viewer.grey, 0);
    });
}

// Half size checked once and then unchecked, Gray only never checked: both
// show the same (no box) where a check mark would be.
TEST_F(ViewerCommands, AnUncheckedMenuItemLooksTheSameWhateverItsHistory) {
    run_viewer({}, [](HWND window) {
        // Half size gets the mark and Auto takes it away again, which gives an item that was
        // checked once. Gray only is left untouched for comparison.
        SendMessage(window, WM_COMMAND, kCommandHalfSize, 0);
        SendMessage(window, WM_COMMAND, kCommandAuto, 0);
        QMenu* display = nullptr;
        QAction *gray = nullptr, *half = nullptr;
        for (QAction* a : widget_of(window)->findChildren<QAction*>()) {
            if (a->text() == "&Gray only") gray = a;
            if (a->text() == "&Half size") half = a;
            if (a->text() == "&Display") display = a->menu();
        }
        ASSERT_TRUE(display && gray && half);
        // popup returns at once, where exec would block until the menu closed. The events pumped
        // after it let the menu be laid out and painted before it is grabbed.
        display->popup(QPoint(0, 0));
        pump_events(50);
        const QImage shown = display->grab().toImage();
        display->hide();
        // The column left of the texts, where a check mark goes, inside the
        // menu's frame.
        auto mark_area = [&](QAction* item) {
            // Two pixels are trimmed above and below: a row 20 high gives an area of 14 by 16.
            // QImage compares size and pixels, so the two rows must be equally high as well as
            // look alike.
            const QRect row = display->actionGeometry(item);
            return shown.copy(QRect(row.left() + 2, row.top() + 2, 14, row.height() - 4));
        };
        EXPECT_TRUE(mark_area(half) == mark_area(gray));
    });
}

// A save that fails says so once, naming the file and the reason; a save
// that works shows nothing.
TEST_F(ViewerCommands, SaveProfileThatFailsSaysWhy) {
    run_viewer({}, [](HWND window) {
        SendMessage(window, WM_COMMAND, kCommandSaveProfile, 0);
        EXPECT_TRUE(modals_seen.empty());
        const std::string ini = profile_path(kProfileFile);
        std::filesystem::remove(ini);
        // A directory under the file's name makes the write fail whoever runs the test; a file
        // without write permission wouldn't stop root.
        std::filesystem::create_directory(ini);
        SendMessage(window, WM_COMMAND, kCommandSaveProfile, 0);
        ASSERT_EQ(modals_seen.size(), 1u);
        EXPECT_EQ(modals_seen[0].caption, "WinKVT 1.2");
        EXPECT_EQ(modals_seen[0].text, "Can't save the options in " + ini + ": Is a directory");
        // remove also deletes an empty directory. Left in place, it would make later saves to the
        // same path fail.
        std::filesystem::remove(ini);
    });
}

TEST_F(ViewerCommands, MenuItemsSendTheirCommandsAndKeepTheProgramsMarks) {
    run_viewer({}, [](HWND window) {
        QAction* half = nullptr;
        for (QAction* a : widget_of(window)->findChildren<QAction*>())
            if (a->text() == "&Half size") half = a;
        ASSERT_NE(half, nullptr);
        half->trigger();
        EXPECT_EQ(viewer.half, 1);
        EXPECT_EQ(viewer.auto_half, 0);
        EXPECT_TRUE(half->isChecked());
        // Outside an exclusive group Qt flips the mark of a checkable action at each trigger, so a
        // second one would uncheck it. The mark has to follow the program's state instead.
        half->trigger();                       // choosing it again keeps its mark
        EXPECT_TRUE(half->isChecked());
    });
}

TEST_F(ViewerCommands, SlideShowDialogStepsAndClamps) {
    struct Case { int start; WPARAM code; int thumb; int expected; };
    // A line moves by 1 and a page by 5, within -1 to 60: 57 + 5 = 62 gives 60, 2 - 5 = -3 gives
    // -1. A start of 99 lies outside the range: a step up gives 60, a step down 98, which is not
    // pulled back to 60.
    const Case cases[] = {
        {-1, SB_LINERIGHT, 0, 0},   {60, SB_LINERIGHT, 0, 60},  {-1, SB_LINELEFT, 0, -1},
        {57, SB_PAGERIGHT, 0, 60},  {2, SB_PAGELEFT, 0, -1},    {10, SB_PAGERIGHT, 0, 15},
        {10, SB_TOP, 0, -1},        {10, SB_BOTTOM, 0, 60},     {10, SB_THUMBTRACK, 33, 33},
        {10, SB_THUMBPOSITION, 0xFFFF, -1},
        {99, SB_LINERIGHT, 0, 60},  {99, SB_LINELEFT, 0, 98},   {10, SB_ENDSCROLL, 0, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + " code " + std::to_string(c.code));
        reset_viewer(("[Misc]\nslideshow_delay=" + std::to_string(c.start) + "\n").c_str());
        modal_answer = [&](HWND dialog) {
            HWND number = GetDlgItem(dialog, kDelayNumber);
            char text[16];
            GetWindowText(number, text, sizeof text);
            EXPECT_EQ(std::string(text), std::to_string(c.start));
            // As in 16-bit Windows, wParam is the scroll code and the low word of lParam the
            // thumb's position. That word is read as signed, so 0xFFFF means -1.
            SendMessage(dialog, WM_HSCROLL, c.code, MAKELPARAM(static_cast<uint16_t>(c.thumb), 0));
            GetWindowText(number, text, sizeof text);
            EXPECT_EQ(std::string(text), std::to_string(c.expected));
            // The number and the bar can differ: after the step from 99 to 98 the text shows 98,
            // while the bar stands at its end, 60.
            EXPECT_EQ(GetScrollPos(GetDlgItem(dialog, kDelayScrollBar), SB_CTL),
                      std::clamp(c.expected, -1, 60));
            // Escape closes it and keeps the delay.
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(widget_of(dialog), &escape);
        };
        run_viewer({}, [&](HWND window) {
            SendMessage(window, WM_COMMAND, kCommandSlideShow, 0);
            EXPECT_EQ(viewer.slideshow_delay, c.expected);
            ASSERT_EQ(modals_seen.size(), 1u);
            EXPECT_EQ(modals_seen[0].caption, "Slide Show");
        });
    }
}

TEST_F(ViewerCommands, AboutDialogShowsItsLinesAndClosesOnOkOrEscape) {
    for (bool press_ok : {true, false}) {
        reset_viewer();
        std::string texts;
        modal_answer = [&](HWND dialog) {
            // The texts are collected first, while the dialog is still open; the click or the key
            // below closes it.
            texts = label_texts(widget_of(dialog));
            if (press_ok) {
                qobject_cast<QPushButton*>(widget_of(GetDlgItem(dialog, IDOK)))->click();
            } else {
                QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QApplication::sendEvent(widget_of(dialog), &escape);
            }
        };
        QSize size;
        // Wraps the answer set above to record the size first. The old answer is captured by
        // value, and before the assignment takes place; called through modal_answer itself, this
        // lambda would call itself without end.
        modal_answer = [&, answer = modal_answer](HWND dialog) {
            size = widget_of(dialog)->size();
            answer(dialog);
        };
        run_viewer({}, [&](HWND window) {
            SendMessage(window, WM_COMMAND, kCommandAbout, 0);
            EXPECT_EQ(modals_seen.size(), 1u);
            const QFont font = QApplication::font();
            // The size is 169 by 93 dialog units, a unit being a quarter of the font's base width
            // and an eighth of its base height. With a base of 8 by 16 that makes 169 * 8 / 4 =
            // 338 by 93 * 16 / 8 = 186 pixels.
            EXPECT_EQ(size, QSize(169 * dialog_base_width(font) / 4,
                                  93 * dialog_base_height(font) / 8));
            EXPECT_NE(texts.find("WinKVT   version 1.2|"), std::string::npos);
            EXPECT_NE(texts.find("issue tracker"), std::string::npos);
            EXPECT_EQ(viewer.slideshow_delay, -1);
        });
    }
}

TEST_F(ViewerCommands, AboutDuringADecodeHoldsTheDecodeUntilClosed) {
    run_viewer({}, [](HWND window) {
        set_list({kRows480}, 0);
        bool dialog_seen = false;
        modal_answer = [&](HWND dialog) {
            dialog_seen = true;
            EXPECT_EQ(viewer.decoding, 1);
            EndDialog(dialog, 0);
        };
        // The command is sent from within the decode, and SendMessage doesn't return until the
        // dialog has ended. The decode waits on the stack meanwhile and then goes on, as the
        // finished picture's title shows.
        during_next_decode([&] { SendMessage(window, WM_COMMAND, kCommandAbout, 0); });
        SendMessage(window, WM_COMMAND, kCommandRedraw, 0);
        EXPECT_TRUE(dialog_seen);
        EXPECT_EQ(title_of(window), "WinKVT 1.2 <grey-480.jpg 40x480  Y >");
    });
}

TEST_F(ViewerCommands, HelpContentsOpensOurDocumentAndClosesWithTheWindow) {
    // Declared outside the body because it is needed after the viewer has ended. A QPointer turns
    // null when its widget is deleted, so the check at the end accepts a help window that was
    // deleted as well as one that was hidden.
    QPointer<QTextBrowser> help;
    run_viewer({}, [&](HWND window) {
        SendMessage(window, WM_COMMAND, kCommandContents, 0);
        // The help is a top-level window, so it is looked for by its type among those of the
        // application and not among the children of the viewer's window.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* b = qobject_cast<QTextBrowser*>(w); b && b->isVisible()) help = b;
        ASSERT_TRUE(help);
        EXPECT_EQ(help->windowTitle(), "WinKVT Help");
        EXPECT_TRUE(help->toPlainText().contains("kvt.ini"));
        EXPECT_TRUE(modals_seen.empty());
    });
    pump_events(20);
    EXPECT_TRUE(!help || !help->isVisible());
}

TEST_F(ViewerCommands, EscapeClosesTheHelpWindow) {
    run_viewer({}, [&](HWND window) {
        SendMessage(window, WM_COMMAND, kCommandContents, 0);
        QPointer<QTextBrowser> help;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* b = qobject_cast<QTextBrowser*>(w); b && b->isVisible()) help = b;
        ASSERT_TRUE(help);
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        // The key goes to the help window itself, not to the viewer's, and the events pumped
        // afterwards let a close that was posted take effect before the check.
        QApplication::sendEvent(help, &escape);
        pump_events(20);
        EXPECT_TRUE(!help || !help->isVisible());
    });
}

TEST_F(ViewerCommands, SlideShowBarAnswersTheKeyboardOnceFocused) {
    struct Case { int key; int expected; };
    // The delay starts at 10 in each case. Up counts as left and Down as right, so Down raises the
    // number, and Page Down gives 10 + 5 = 15. A key without a meaning here, A, leaves the 10.
    const Case cases[] = {
        {Qt::Key_Left, 9},      {Qt::Key_Up, 9},        {Qt::Key_Right, 11}, {Qt::Key_Down, 11},
        {Qt::Key_PageUp, 5},    {Qt::Key_PageDown, 15}, {Qt::Key_Home, -1},  {Qt::Key_End, 60},
        {Qt::Key_A, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        reset_viewer("[Misc]\nslideshow_delay=10\n");
        bool ok_had_focus = false;
        modal_answer = [&](HWND dialog) {
            // The OK button has the focus when the dialog opens, so keys reach the bar only after
            // it has been given the focus, as below.
            ok_had_focus = widget_of(dialog)->focusWidget() == widget_of(GetDlgItem(dialog, IDOK));
            QWidget* bar = widget_of(GetDlgItem(dialog, kDelayScrollBar));
            bar->setFocus(Qt::MouseFocusReason);       // as a click gives it
            // Both halves of a keystroke are sent, and the bar must act on one of them: a right
            // arrow gives 11, not 12.
            for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
                QKeyEvent key(type, c.key, Qt::NoModifier);
                QApplication::sendEvent(bar, &key);
            }
            EXPECT_EQ(GetScrollPos(GetDlgItem(dialog, kDelayScrollBar), SB_CTL), c.expected);
            // Escape still reaches the dialog.
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            // Sent to the bar and not to the dialog: the bar must leave the key unhandled for Qt
            // to pass it on to its parent. If it kept it, the dialog would stay open and the
            // command that opened it wouldn't return.
            QApplication::sendEvent(bar, &escape);
        };
        run_viewer({}, [&](HWND window) {
            SendMessage(window, WM_COMMAND, kCommandSlideShow, 0);
            EXPECT_TRUE(ok_had_focus);
            EXPECT_EQ(viewer.slideshow_delay, c.expected);
            EXPECT_EQ(modals_seen.size(), 1u);
        });
    }
}

TEST_F(ViewerCommands, ExitClosesTheWindow) {
    // Starts as true, so the test also fails if the body is never called. IsWindow is asked right
    // after SendMessage, which means that the window must be gone when the command returns and not
    // at some later event.
    bool still_there = true;
    run_viewer({}, [&](HWND window) {
        SendMessage(window, WM_COMMAND, kCommandExit, 0);
        still_there = IsWindow(window);
    });
    EXPECT_FALSE(still_there);
}
