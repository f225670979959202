/*
 * Checks reading and saving of integer settings in an ini file against real files on disk. One
 * fixture points the profile layer at a fresh temporary folder, lets a test write raw file text,
 * calls the profile functions, then compares the value read, the exact bytes left and the names in
 * the folder. The other fixture sets no folder, so the path must come from environment variables,
 * which it saves and puts back. The chosen folder and the environment are state of the whole
 * process, so both fixtures undo their changes in TearDown.
 */
#include "platform/profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/deadline.h"

namespace fs = std::filesystem;

namespace {

// A bare name without a folder: the profile layer adds the folder, and names with a path in them
// are refused.
constexpr const char* kIni = "kvt.ini";

class ProfileTest : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the six X's in place, so it needs a writable string; afterwards
        // pattern holds the real folder name.
        std::string pattern = (fs::temp_directory_path() / "winkvt-profile-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        set_profile_directory(dir.c_str());
    }
    void TearDown() override {
        set_profile_directory(nullptr);
        fs::remove_all(dir);
    }

    fs::path ini() const { return dir / kIni; }
    // The temporary stream is destroyed at the end of the statement, so the text is flushed and
    // closed before the next read. An earlier file is truncated, which lets loops call put once
    // per case.
    void put(const std::string& text) const { std::ofstream(ini(), std::ios::binary) << text; }
    std::string contents() const {
        std::ifstream in(ini(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // No test file here holds 42, so a result of 42 means that the default was returned and not a
    // parsed value.
    int read(const char* section, const char* key, int default_value = 42) const {
        return GetPrivateProfileInt(section, key, default_value, kIni);
    }
    bool write(const char* section, const char* key, const char* value) const {
        return WritePrivateProfileString(section, key, value, kIni);
    }
    // Directory order is unspecified, so compare the result only where a single name is expected.
    // Comparing with just kIni also shows that no temporary file was left behind.
    std::vector<std::string> folder_listing() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
        return names;
    }

    fs::path dir;
};

struct ViewerKey {
    const char* section;
    const char* key;
    int default_value;
};
// The order matters: SavingTheDefaultsIntoNoFile picks entries by index.
constexpr ViewerKey kViewerKeys[] = {
    {"Display", "grey", 0}, {"Size", "auto_half", 1}, {"Size", "half", 0}, {"Misc", "slideshow_delay", -1}};

TEST_F(ProfileTest, MissingFileSectionOrKeyGivesTheDefault) {
    for (const ViewerKey& k : kViewerKeys)
        EXPECT_EQ(GetPrivateProfileInt(k.section, k.key, k.default_value, kIni), k.default_value) << k.key;

    // The key grey does exist, but under [Other]; a search that ignored section borders would
    // return 1 instead of 42.
    put("[Display]\ncolour=3\n[Other]\ngrey=1\n");
    EXPECT_EQ(read("Display", "grey"), 42);   // key missing in its section
    EXPECT_EQ(read("Size", "half"), 42);      // section missing
}

TEST_F(ProfileTest, FileWithOnlyTheSlideShowDelay) {
    put("[Misc]\nslideshow_delay=5\n");
    EXPECT_EQ(GetPrivateProfileInt("Misc", "slideshow_delay", -1, kIni), 5);
    EXPECT_EQ(GetPrivateProfileInt("Display", "grey", 0, kIni), 0);
    EXPECT_EQ(GetPrivateProfileInt("Size", "auto_half", 1, kIni), 1);
    EXPECT_EQ(GetPrivateProfileInt("Size", "half", 0, kIni), 0);
}

TEST_F(ProfileTest, NamesMatchWithoutCaseAndBlanksAreIgnored) {
    put("  [ mIsC ]  \r\n\tSlideShow_DELAY \t=  7  \r\n");
    EXPECT_EQ(read("Misc", "slideshow_delay"), 7);
    // The caller's names are trimmed and matched without case as well, not only the names in the
    // file.
    EXPECT_EQ(read(" MISC ", " slideshow_delay "), 7);
}

TEST_F(ProfileTest, TakesTheLeadingIntegerOfTheValue) {
    // A key that is present but has no leading number gives 0, not the default: "x" and "- 5" both
    // read as 0, the latter because a blank parts the sign from the digit. Numbers beyond the
    // range of int are clamped to its ends instead of wrapping.
    const struct {
        const char* value;
        int expected;
    } cases[] = {
        {"12abc", 12},       {"-1", -1},          {" 7 ", 7},
        {"x", 0},            {"+3", 3},           {"- 5", 0},
        {"5 ; on", 5},       {"007", 7},          {"99999999999", INT_MAX},
        {"-99999999999", INT_MIN},                {"", 42},  // an empty value counts as missing
    };
    for (const auto& c : cases) {
        put(std::string("[Size]\nhalf=") + c.value + "\n");
        EXPECT_EQ(read("Size", "half"), c.expected) << '"' << c.value << '"';
    }
}

TEST_F(ProfileTest, CommentsAndLinesOutsideTheSectionAreNotRead) {
    const struct {
        const char* text;
        const char* why;
    } cases[] = {
        {"[Display]\n;grey=1\n", "commented key"},
        {";[Display]\ngrey=1\n", "commented section: the key belongs to none"},
        {"grey=1\n[Display]\n", "key before any section"},
        {"[Display]\n[Size]\ngrey=1\n", "key of the next section"},
        {"[Display\ngrey=1\n", "unclosed section header"},
        {"[Display]\ngrey 1\n", "line without '='"},
    };
    for (const auto& c : cases) {
        put(c.text);
        EXPECT_EQ(read("Display", "grey"), 42) << c.why;
    }
}

TEST_F(ProfileTest, TheFirstSectionAndKeyOfANameWin) {
    put("[Size]\nhalf=1\nhalf=2\n[size]\nhalf=3\nauto_half=4\n");
    EXPECT_EQ(read("Size", "half"), 1);
    // The second [size] does match by name, but the search ends with the first, so its auto_half=4
    // is never seen and the default comes back.
    EXPECT_EQ(read("Size", "auto_half"), 42);
    // Writing must pick the same line as reading does. Only half=1 changes; replacing half=2 or
    // half=3 would leave the next read at the old value.
    ASSERT_TRUE(write("Size", "half", "5"));
    EXPECT_EQ(contents(), "[Size]\nhalf=5\nhalf=2\n[size]\nhalf=3\nauto_half=4\n");
}

TEST_F(ProfileTest, SavingTheDefaultsIntoNoFile) {
    // The viewer saves grey, half, auto_half, slideshow_delay in that order.
    for (int i : {0, 2, 1, 3}) {
        const ViewerKey& k = kViewerKeys[i];
        ASSERT_TRUE(write(k.section, k.key, std::to_string(k.default_value).c_str()));
    }
    EXPECT_EQ(contents(),
              "[Display]\ngrey=0\n\n[Size]\nhalf=0\nauto_half=1\n\n[Misc]\nslideshow_delay=-1\n");
    for (const ViewerKey& k : kViewerKeys) EXPECT_EQ(read(k.section, k.key), k.default_value) << k.key;
}

TEST_F(ProfileTest, SaveKeepsEveryOtherLine) {
    put("; settings of the viewer\n"
        "[Other]\n"
        "grey = 9   ; not ours\n"
        "\n"
        "[display]\n"
        "  ; kept as it is\n"
        "Grey =  0  \n"
        "colour=on\n"
        "\n"
        "; about the next section\n"
        "[Misc]\n"
        "slideshow_delay=5");
    // Only the value is replaced: the file's own spelling "Grey" and the two blanks after '='
    // stay, while the blanks behind the old value go.
    ASSERT_TRUE(write("Display", "grey", "1"));
    // A new key goes right after the section's last key, colour=on. Adding it at the end of the
    // section would put it below the blank line and the comment that belongs to [Misc].
    ASSERT_TRUE(write("Display", "dither", "2"));
    ASSERT_TRUE(write("Misc", "slideshow_delay", "60"));
    // The file's last line has no line end, so one must be supplied before extra=3, or the two
    // settings would run together.
    ASSERT_TRUE(write("Misc", "extra", "3"));
    ASSERT_TRUE(write("Size", "half", "1"));
    EXPECT_EQ(contents(),
              "; settings of the viewer\n"
              "[Other]\n"
              "grey = 9   ; not ours\n"
              "\n"
              "[display]\n"
              "  ; kept as it is\n"
              "Grey =  1\n"
              "colour=on\n"
              "dither=2\n"
              "\n"
              "; about the next section\n"
              "[Misc]\n"
              "slideshow_delay=60\n"
              "extra=3\n"
              "\n"
              "[Size]\n"
              "half=1\n");
}

TEST_F(ProfileTest, NewLinesFollowTheFilesLineEnds) {
    put("[Size]\r\nhalf=0\r\n");
    ASSERT_TRUE(write("Size", "half", "1"));
    ASSERT_TRUE(write("Size", "auto_half", "0"));
    // A new section brings a separating blank line, a header and a key line, and these must end in
    // \r\n too.
    ASSERT_TRUE(write("Misc", "slideshow_delay", "2"));
    EXPECT_EQ(contents(), "[Size]\r\nhalf=1\r\nauto_half=0\r\n\r\n[Misc]\r\nslideshow_delay=2\r\n");
    EXPECT_EQ(read("Size", "auto_half"), 0);
}

TEST_F(ProfileTest, ReplacesTheFileAtomically) {
    put("[Size]\nhalf=0\n");
    // 0640 is neither the 0644 that a new file gets under a umask of 022 nor the 0600 of mkstemp,
    // so the mode survives only if it is carried over to the new file.
    ASSERT_EQ(chmod(ini().c_str(), 0640), 0);
    const auto old_permissions = fs::status(ini()).permissions();
    struct stat before, after;
    ASSERT_EQ(stat(ini().c_str(), &before), 0);
    ASSERT_TRUE(write("Size", "half", "1"));
    ASSERT_EQ(stat(ini().c_str(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino);  // a new file renamed into place, not rewritten
    EXPECT_EQ(fs::status(ini()).permissions(), old_permissions);
    EXPECT_EQ(folder_listing(), std::vector<std::string>{kIni});
}

TEST_F(ProfileTest, CreatesTheFolderWhenNeeded) {
    // Two levels are missing, so making only the last folder would fail.
    const fs::path nested = dir / "config" / "winkvt";
    set_profile_directory(nested.c_str());
    ASSERT_TRUE(write("Misc", "slideshow_delay", "99"));
    EXPECT_EQ(read("Misc", "slideshow_delay"), 99);
    EXPECT_TRUE(fs::is_regular_file(nested / kIni));
}

TEST_F(ProfileTest, AFailedWriteReturnsFalseAndLeavesNoTrace) {
    fs::create_directory(ini());  // unreadable as a file
    EXPECT_FALSE(write("Size", "half", "1"));
    EXPECT_EQ(folder_listing(), std::vector<std::string>{kIni});

    const fs::path blocked = dir / "plain-file";
    std::ofstream(blocked) << "x";
    set_profile_directory((blocked / "winkvt").c_str());  // folder cannot be made
    EXPECT_FALSE(write("Size", "half", "1"));
}

// Only a regular file of at most 64 KB is read: anything else gives the
// defaults at once (a FIFO without a writer once held the program, a device
// was read for ever), and a write refuses to replace it, with the reason.
TEST_F(ProfileTest, OnlyARegularFileOfAtMost64KbIsRead) {
    // The text before the filler is 15 bytes long: 7 for the section line, 7 for the key line and
    // 1 for the semicolon. With 65521 x's that makes exactly 65536, and the semicolon turns the
    // filler into a comment, so half=7 still reads.
    const std::string largest = "[Size]\nhalf=7\n;" + std::string(64 * 1024 - 15, 'x');
    struct Case {
        const char* name;
        void (*make)(const fs::path& ini, const std::string& largest);
        const char* reason;  // nullptr: read and written as usual
    };
    const Case cases[] = {
        {"a directory", [](const fs::path& ini, const std::string&) { fs::create_directory(ini); }, "Is a directory"},
        {"a FIFO without a writer", [](const fs::path& ini, const std::string&) { mkfifo(ini.c_str(), 0600); },
         "not a regular file"},
        {"a link to /dev/zero", [](const fs::path& ini, const std::string&) { fs::create_symlink("/dev/zero", ini); },
         "not a regular file"},
        {"a byte over 64 KB",
         [](const fs::path& ini, const std::string& text) { std::ofstream(ini, std::ios::binary) << text << 'x'; },
         "larger than 64 KB"},
        {"64 KB", [](const fs::path& ini, const std::string& text) { std::ofstream(ini, std::ios::binary) << text; },
         nullptr},
    };
    ASSERT_EQ(largest.size(), 64u * 1024);
    // Opened like a regular file, the FIFO would block the reader and /dev/zero would never end,
    // so the deadline has to exist before the loop starts.
    Deadline deadline(30);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case may have left a directory, a FIFO or a link here. For the link,
        // remove_all deletes the link itself and not /dev/zero.
        fs::remove_all(ini());
        c.make(ini(), largest);
        EXPECT_EQ(read("Size", "half"), c.reason ? 42 : 7);
        if (!c.reason) continue;
        EXPECT_FALSE(write("Size", "half", "1"));
        EXPECT_STREQ(profile_failure_reason(), c.reason);
        // The refused object must still be in place under its name, with no half-made replacement
        // beside it.
        EXPECT_EQ(folder_listing(), std::vector<std::string>{kIni});
    }
}

// Run as an unprivileged user when this is root, whom no permission stops.
int as_unprivileged_user(const std::function<int()>& body) {
    // As root the body runs in a forked child, where a failed EXPECT would not reach the parent's
    // test result. The body therefore reports through its return value, which must fit an exit
    // status and stay clear of 100 (identity not changed) and 101 (child did not exit normally).
    if (geteuid() != 0) return body();
    const pid_t child = fork();
    if (child == 0) {
        // The group must change first: once the user is no longer root, setgid would be refused.
        // _exit keeps the child from running the parent's exit handlers and flushing its copied
        // output buffers.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(100);
        _exit(body());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 101;
}

TEST_F(ProfileTest, AWriteIntoAReadOnlyFolderSaysWhy) {
    put("[Size]\nhalf=0\n");
    fs::permissions(ini(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // Mode 0555 removes the write permission needed to create a file here, and also opens the
    // folder, which mkdtemp made 0700, so that another user can still reach and read the file.
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                             fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    const int result = as_unprivileged_user([this] {
        if (read("Size", "half") != 0) return 1;
        if (write("Size", "half", "1")) return 2;
        // The reason has to be checked inside the body, since after a fork the child's memory is
        // not visible to the parent.
        return std::string(profile_failure_reason()) == "Permission denied" ? 0 : 3;
    });
    // Write permission must be back before TearDown, or a user other than root could not delete
    // the file in the folder.
    fs::permissions(dir, fs::perms::owner_all);
    EXPECT_EQ(result, 0) << "1: not read, 2: written, 3: another reason";
    EXPECT_EQ(contents(), "[Size]\nhalf=0\n");
    EXPECT_EQ(folder_listing(), std::vector<std::string>{kIni});
}

TEST_F(ProfileTest, RefusesWhatWouldNotReadBack) {
    put("[Size]\nhalf=0\n");
    // Each entry would damage the file or read back differently: a line break starts a new line,
    // ']' closes the header early, '=' splits the key, a leading ';' makes a comment and a leading
    // '[' a header, and a blank key trims to nothing. A null key or value is refused too, whereas
    // the Windows call takes it as a request to delete.
    const struct {
        const char* section;
        const char* key;
        const char* value;
    } cases[] = {
        {"Size", "half", "1\n[Evil]"}, {"Size", "half", "1\r"}, {"Si]ze", "half", "1"},
        {"Size", "ha=lf", "1"},         {"Size", ";half", "1"},   {"Size", "[half", "1"},
        {"", "half", "1"},              {"Size", " ", "1"},       {"Size\n", "half", "1"},
        {nullptr, "half", "1"},         {"Size", nullptr, "1"},   {"Size", "half", nullptr},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(write(c.section, c.key, c.value)) << (c.key ? c.key : "null") << ' '
                                                      << (c.value ? c.value : "null");
    EXPECT_EQ(contents(), "[Size]\nhalf=0\n");
}

TEST_F(ProfileTest, FileNamesStayInsideTheFolder) {
    put("[Size]\nhalf=1\n");
    // The file in the folder holds half=1, so a name wrongly resolved to it would read 1 instead
    // of 42. "kvt..ini" is refused although it would not leave the folder.
    for (const char* name : {"../kvt.ini", "sub/kvt.ini", "/tmp/kvt.ini", "..", ".", "", "kvt..ini"}) {
        EXPECT_EQ(profile_path(name), "") << name;
        EXPECT_EQ(GetPrivateProfileInt("Size", "half", 42, name), 42) << name;
        EXPECT_FALSE(WritePrivateProfileString("Size", "half", "0", name)) << name;
    }
    EXPECT_EQ(profile_path(nullptr), "");
    EXPECT_EQ(folder_listing(), std::vector<std::string>{kIni});
    // This is where "../kvt.ini" would have landed.
    EXPECT_FALSE(fs::exists(dir.parent_path() / kIni));
}

// The folder comes from the environment when no test folder is set.
class ProfileFolderTest : public testing::Test {
protected:
    void SetUp() override {
        // The values are copied into strings because later setenv calls may invalidate what getenv
        // returned. An empty optional records "was unset", which TearDown must tell apart from
        // "set to an empty string".
        for (const char* name : {"XDG_CONFIG_HOME", "HOME"}) {
            const char* value = std::getenv(name);
            saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        set_profile_directory(nullptr);
    }
    void TearDown() override {
        for (const auto& [name, value] : saved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

TEST_F(ProfileFolderTest, XdgConfigHomeElseHome) {
    const struct {
        const char* xdg;  // nullptr = unset
        const char* expected;
    } cases[] = {
        {"/etc/xdg-home", "/etc/xdg-home/winkvt/kvt.ini"},
        {nullptr, "/home/someone/.config/winkvt/kvt.ini"},
        {"", "/home/someone/.config/winkvt/kvt.ini"},
        {"relative/config", "/home/someone/.config/winkvt/kvt.ini"},  // only absolute paths count
    };
    // A fixed HOME makes the fallback path predictable; an unset, empty or relative
    // XDG_CONFIG_HOME must lead there.
    setenv("HOME", "/home/someone", 1);
    for (const auto& c : cases) {
        if (c.xdg)
            setenv("XDG_CONFIG_HOME", c.xdg, 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        EXPECT_EQ(profile_path(kIni), c.expected) << (c.xdg ? c.xdg : "unset");
    }
}

TEST_F(ProfileFolderTest, WritesUnderXdgConfigHome) {
    // This fixture has no folder of its own, so the test makes one and removes it at the end;
    // TearDown restores only the environment. The winkvt folder below it does not exist yet, so
    // the write has to create it.
    std::string pattern = (fs::temp_directory_path() / "winkvt-xdg-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    setenv("XDG_CONFIG_HOME", pattern.c_str(), 1);
    EXPECT_TRUE(WritePrivateProfileString("Display", "grey", "1", kIni));
    EXPECT_TRUE(fs::is_regular_file(fs::path(pattern) / "winkvt" / kIni));
    EXPECT_EQ(GetPrivateProfileInt("Display", "grey", 0, kIni), 1);
    fs::remove_all(pattern);
}

}  // namespace
