// The file is handled as a list of lines kept byte for byte (a '\r' before the
// '\n' stays part of its line), so that a write can change one value and give
// back everything else untouched. Each line is classified on the fly as a
// section header, an entry or anything else; nothing is parsed ahead.
//
// Writes go to a temporary file in the same folder, which is synced and then
// renamed over the old file: the file on disk is always either the old one or
// the new one. A file that exists but cannot be read is never replaced, since
// that would throw away its other lines.
//
// Only a regular file of at most 64 KB counts as readable: a FIFO would hold
// the program at start, a device such as /dev/zero would be read for ever,
// and no profile of a few keys is larger. Each failed write keeps its reason
// for the caller's message.
#include "platform/profile.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <vector>

namespace {

std::string directory_override;
bool directory_overridden = false;

constexpr std::string_view kBlanks = " \t";

std::string_view trim(std::string_view text) {
    const size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

// ASCII only, so that the match does not depend on the locale.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

// XDG_CONFIG_HOME counts only when it is an absolute path.
std::string default_directory() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/') return std::string(config) + "/winkvt";
    const char* home = std::getenv("HOME");
    if (!home || !home[0]) {
        const passwd* user = getpwuid(getuid());
        home = user ? user->pw_dir : nullptr;
    }
    if (!home || !home[0]) return {};
    return std::string(home) + "/.config/winkvt";
}

std::string profile_directory() {
    return directory_overridden ? directory_override : default_directory();
}

enum class LineKind { other, section, entry };

struct Line {
    LineKind kind = LineKind::other;
    std::string_view name;   // section or key name, trimmed
    std::string_view value;  // entries only, trimmed
    size_t value_start = 0;  // entries only: where the value begins in the raw line
};

Line classify(std::string_view raw) {
    if (raw.starts_with("\xEF\xBB\xBF")) raw.remove_prefix(3);  // UTF-8 mark left by some editors
    if (raw.ends_with('\r')) raw.remove_suffix(1);
    Line line;
    const std::string_view text = trim(raw);
    if (text.empty() || text[0] == ';') return line;
    if (text[0] == '[') {
        const size_t close = text.find(']');
        if (close == std::string_view::npos) return line;
        line.kind = LineKind::section;
        line.name = trim(text.substr(1, close - 1));
        return line;
    }
    const size_t equals = raw.find('=');
    if (equals == std::string_view::npos) return line;
    line.kind = LineKind::entry;
    line.name = trim(raw.substr(0, equals));
    line.value = trim(raw.substr(equals + 1));
    const size_t start = raw.find_first_not_of(kBlanks, equals + 1);
    line.value_start = start == std::string_view::npos ? raw.size() : start;
    return line;
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.emplace_back(text, start, end - start);
        start = end + 1;
    }
    return lines;
}

// Where a key stands in the first section of its name. Keys before any
// section header belong to none.
struct Place {
    long section = -1;     // index of the section header
    long entry = -1;       // index of the key's line
    long last_entry = -1;  // index of the section's last entry, else its header
};

Place find(const std::vector<std::string>& lines, std::string_view section, std::string_view key) {
    Place place;
    for (size_t i = 0; i < lines.size(); ++i) {
        const Line line = classify(lines[i]);
        if (line.kind == LineKind::section) {
            if (place.section >= 0) break;
            if (same_name(line.name, section)) place.section = place.last_entry = long(i);
        } else if (line.kind == LineKind::entry && place.section >= 0) {
            place.last_entry = long(i);
            if (place.entry < 0 && same_name(line.name, key)) place.entry = long(i);
        }
    }
    return place;
}

constexpr size_t kLargestProfile = 64 * 1024;

std::string failure_reason;

bool failed_because(const std::string& reason) {
    failure_reason = reason;
    return false;
}

bool failed_with(int error) { return failed_because(std::strerror(error)); }

enum class ReadResult { ok, missing, failed };

ReadResult read_failed(const std::string& reason) {
    failed_because(reason);
    return ReadResult::failed;
}

ReadResult read_whole_file(const std::string& path, std::string& text) {
    text.clear();
    // Without waiting for a FIFO's writer: such a file is refused below.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno == ENOENT ? ReadResult::missing : read_failed(std::strerror(errno));
    struct stat st;
    const char* refused = fstat(fd, &st) != 0   ? std::strerror(errno)
                          : S_ISDIR(st.st_mode) ? std::strerror(EISDIR)
                          : !S_ISREG(st.st_mode) ? "not a regular file"
                          : size_t(st.st_size) > kLargestProfile ? "larger than 64 KB"
                                                                  : nullptr;
    if (refused) {
        close(fd);
        return read_failed(refused);
    }
    char buffer[4096];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) != 0) {
        if (got < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            close(fd);
            return read_failed(std::strerror(error));
        }
        text.append(buffer, size_t(got));
        if (text.size() > kLargestProfile) {  // it grew while it was read
            close(fd);
            return read_failed("larger than 64 KB");
        }
    }
    close(fd);
    return ReadResult::ok;
}

bool write_all(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t put = write(fd, text.data() + done, text.size() - done);
        if (put < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += size_t(put);
    }
    return true;
}

bool replace_file(const std::string& directory, const std::string& path, const std::string& text) {
    std::string temporary = path + ".XXXXXX";
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return failed_with(errno);
    struct stat old_file;
    bool ok = stat(path.c_str(), &old_file) != 0 || fchmod(fd, old_file.st_mode & 07777) == 0;
    ok = ok && write_all(fd, text) && fsync(fd) == 0;
    int error = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && rename(temporary.c_str(), path.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        unlink(temporary.c_str());
        return failed_with(error);
    }
    // Make the rename itself durable; the file is already complete either way.
    const int dir_fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd >= 0) {
        fsync(dir_fd);
        close(dir_fd);
    }
    return true;
}

bool has_line_break(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

// Names and values that would read back as something else, or split a line.
bool writable(std::string_view section, std::string_view key, std::string_view value) {
    if (has_line_break(section) || has_line_break(key) || has_line_break(value)) return false;
    if (trim(section).empty() || section.find(']') != std::string_view::npos) return false;
    const std::string_view name = trim(key);
    return !name.empty() && name[0] != ';' && name[0] != '[' &&
           key.find('=') == std::string_view::npos;
}

// The leading decimal integer, clamped to the range of int.
int leading_integer(std::string_view text) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    long long magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        magnitude = magnitude * 10 + (text[i] - '0');
        if (magnitude > INT_MAX) magnitude = INT_MAX + 1LL;
    }
    const long long result = negative ? -magnitude : magnitude;
    return result > INT_MAX ? INT_MAX : int(result);
}

}  // namespace

void set_profile_directory(const char* dir) {
    directory_overridden = dir != nullptr;
    directory_override = dir ? dir : "";
}

std::string profile_path(const char* file_name) {
    if (!file_name || !file_name[0]) return {};
    const std::string_view name = file_name;
    if (name.find('/') != std::string_view::npos || name.find("..") != std::string_view::npos ||
        name == ".")
        return {};
    const std::string directory = profile_directory();
    if (directory.empty()) return {};
    return directory + "/" + file_name;
}

int GetPrivateProfileInt(const char* section, const char* key, int default_value,
                         const char* file_name) {
    if (!section || !key) return default_value;
    const std::string path = profile_path(file_name);
    std::string text;
    if (path.empty() || read_whole_file(path, text) != ReadResult::ok) return default_value;
    const std::vector<std::string> lines = split_lines(text);
    const Place place = find(lines, trim(section), trim(key));
    if (place.entry < 0) return default_value;
    const std::string_view value = classify(lines[size_t(place.entry)]).value;
    return value.empty() ? default_value : leading_integer(value);
}

bool WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const char* file_name) {
    if (!section || !key || !value || !writable(section, key, value))
        return failed_because("a name or value that the file cannot hold");
    const std::string path = profile_path(file_name);
    if (path.empty()) return failed_because("no folder for it (HOME is not set)");
    std::string text;
    if (read_whole_file(path, text) == ReadResult::failed) return false;

    std::vector<std::string> lines = split_lines(text);
    // New lines follow the file's own line ends.
    const std::string cr = !lines.empty() && lines[0].ends_with('\r') ? "\r" : "";
    const std::string_view section_name = trim(section), key_name = trim(key);
    const std::string entry = std::string(key_name) + "=" + std::string(trim(value));
    const Place place = find(lines, section_name, key_name);
    if (place.entry >= 0) {
        std::string& line = lines[size_t(place.entry)];
        const bool ends_in_cr = line.ends_with('\r');
        line.resize(classify(line).value_start);
        line += trim(value);
        if (ends_in_cr) line += '\r';
    } else if (place.section >= 0) {
        lines.insert(lines.begin() + place.last_entry + 1, entry + cr);
    } else {
        if (!lines.empty() && lines.back().find_first_not_of(" \t\r") != std::string::npos)
            lines.push_back(cr);  // a blank line before the new section
        lines.push_back("[" + std::string(section_name) + "]" + cr);
        lines.push_back(entry + cr);
    }

    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    const std::string directory = path.substr(0, path.rfind('/'));
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (error) return failed_because(error.message());
    return replace_file(directory, path, out);
}

const char* profile_failure_reason() { return failure_reason.c_str(); }
