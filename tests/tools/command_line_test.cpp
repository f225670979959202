// --help and --version of both programs: the text on standard output, exit
// 0, nothing else done. The viewer must answer without a display: it runs
// here with no display and a window system that does not exist, which would
// end it at once if it tried to start one. Started without one, it says so.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/tools/tool_harness.h"

namespace {

using namespace tools_test;

struct InfoCase {
    std::string name;
    std::string program;
    std::vector<std::string> args;
    std::string starts;  // what standard output begins with
};
void PrintTo(const InfoCase& c, std::ostream* os) { *os << c.name; }

const InfoCase kInfoCases[] = {
    {"DecoderVersion", WINKVT_DECODE_PATH, {"--version"}, "winkvt-decode " WINKVT_VERSION "\n"},
    {"DecoderHelp", WINKVT_DECODE_PATH, {"--help"}, "usage: winkvt-decode "},
    {"DecoderHelpAmongOtherWords", WINKVT_DECODE_PATH, {"--grey", "in.jpg", "--help"}, "usage: winkvt-decode "},
    {"ViewerVersion", WINKVT_VIEWER_PATH, {"--version"}, "winkvt " WINKVT_VERSION "\n"},
    {"ViewerHelp", WINKVT_VIEWER_PATH, {"--help"}, "usage: winkvt "},
    {"ViewerHelpAfterFileNames", WINKVT_VIEWER_PATH, {"-a.jpg", "b.jpg", "--help"}, "usage: winkvt "},
};

class ProgramInfoTest : public ::testing::TestWithParam<InfoCase> {};

TEST_P(ProgramInfoTest, PrintsToStandardOutputAndExits0) {
    const InfoCase& c = GetParam();
    TempDir dir;
    RunOptions options;
    options.unset_env = {"DISPLAY", "WAYLAND_DISPLAY"};
    options.set_env = {"QT_QPA_PLATFORM=no-such-window-system"};
    std::vector<std::string> argv = {c.program};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const RunResult r = run_program(argv, dir.path(), options);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.substr(0, c.starts.size()), c.starts);
    EXPECT_EQ(r.out.back(), '\n');
    EXPECT_TRUE(dir.entries().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, ProgramInfoTest, ::testing::ValuesIn(kInfoCases),
                         [](const auto& info) { return info.param.name; });

// Without a display that can be opened the viewer says so in one line and
// exits 1, whatever is missing.
TEST(ViewerWithoutADisplay, SaysSoInOneLineAndExits1) {
    struct Case {
        std::vector<std::string> unset, set;
        std::string line;
    };
    const Case cases[] = {
        {{"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}, {}, "winkvt: can't open the display (DISPLAY is not set)\n"},
        {{"WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}, {"DISPLAY=:65000"}, "winkvt: can't open the display \":65000\"\n"},
        {{}, {"QT_QPA_PLATFORM=no-such-window-system"},
         "winkvt: can't open the display (QT_QPA_PLATFORM is \"no-such-window-system\")\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        TempDir dir;
        RunOptions options;
        options.unset_env = c.unset;
        options.set_env = c.set;
        const RunResult r = run_program({WINKVT_VIEWER_PATH, "picture.jpg"}, dir.path(), options);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, c.line);
        EXPECT_EQ(r.out, "");
    }
}

}  // namespace
