// The decoder's messages. Each builder sets the error flag and formats one
// message into error_text; nothing is stopped here; the caller returns -1 and
// every caller above it does the same. The last message written is the one
// the user sees. The buffer holds any path of this platform; snprintf keeps
// even a longer one inside it.
#include <cstdarg>
#include <cstdio>

#include "core/errors.h"

constinit thread_local ErrorState error_state [[gnu::tls_model("local-exec")]]{};

namespace {

[[gnu::format(printf, 1, 2)]] void set_error(const char* format, ...) {
    error_state.flag = -1;
    va_list args;
    va_start(args, format);
    // The analyzer loses track of va_start here and reports args as unset.
    std::vsnprintf(error_state.text, sizeof error_state.text, format, args);  // NOLINT(clang-analyzer-valist.Uninitialized)
    va_end(args);
}

const char* name() { return error_state.file_name ? error_state.file_name : ""; }

}  // namespace

void start_messages(const char* file_name) {
    error_state.file_name = file_name;
    error_state.flag = 0;
}

void clear_error() { error_state.flag = 0; }

void error_cannot_open() { set_error("Can't open %s...\n", name()); }
void error_not_jpeg() { set_error("%s doesn't look like a JPEG...\n", name()); }
void error_bad_marker(uint8_t code) { set_error("%s: Marker %2x shouldn't be here!\n", name(), code); }
void error_rst_mismatch(uint8_t expected, uint8_t found) {
    set_error("%s: RST %2x expected. Got %2x instead!\n", name(), expected, found);
}
void error_unexpected_eof() { set_error("Unexpected EOF %s...\n", name()); }
void error_no_memory() { set_error("out of memory...\n"); }
void error_video_format() { set_error("%s has a funny video format...\n", name()); }
void error_scan_component() { set_error("%s has a funny scan component...\n", name()); }
void error_no_image() { set_error("%s has no picture in it...\n", name()); }
void error_bad_table() { set_error("%s has a funny table number...\n", name()); }
void error_too_big() { set_error("%s is too big to show...\n", name()); }
void error_missing_component() { set_error("%s has a component without data...\n", name()); }
void error_component_twice() { set_error("%s has a component scanned twice...\n", name()); }
// The caller asked for the decode to end (a window closed meanwhile): no one
// is shown this.
void error_stopped() { set_error("%s was not decoded to the end...\n", name()); }
// Once the file has ended or a marker has cut the data, whatever bits follow
// are no evidence of corruption: the first message stands.
void error_bad_data() {
    if (!error_state.flag) set_error("%s has corrupt data...\n", name());
}

void error_precision_refused(uint8_t bits) {
    set_error("%s is a %u-bit JPEG, which WinKVT does not show...\n", name(), static_cast<unsigned>(bits));
}
void error_lossless_refused() { set_error("%s is a lossless JPEG, which WinKVT does not show...\n", name()); }
void error_hierarchical_refused() { set_error("%s is a hierarchical JPEG, which WinKVT does not show...\n", name()); }
void error_jpeg_ls_refused() { set_error("%s is a JPEG-LS file, which WinKVT does not show...\n", name()); }
