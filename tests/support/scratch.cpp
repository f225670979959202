// Made once per process; removed only by the process that made it, so that a
// child forked from a test and ending normally leaves it to its parent.
#include "tests/support/scratch.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace {

struct Scratch {
    std::string path;
    pid_t owner = 0;

    Scratch() {
        const char* base = std::getenv("TEST_TMPDIR");
        std::string pattern = base && *base ? std::string(base) : std::filesystem::temp_directory_path().string();
        pattern += "/winkvt-test-XXXXXX";
        if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a folder like " + pattern);
        path = pattern;
        owner = getpid();
    }
    ~Scratch() {
        std::error_code ignored;
        if (getpid() == owner) std::filesystem::remove_all(path, ignored);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
};

}  // namespace

const std::string& scratch_folder() {
    static const Scratch scratch;
    return scratch.path;
}
