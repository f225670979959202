// Every file a test makes goes into a folder of the test process's own, made
// afresh with mkdtemp in the temporary directory (TEST_TMPDIR, else TMPDIR,
// else /tmp) on first use and removed with its contents when the process
// ends. Fixed names there would meet those of a run in another clone, or of
// the same test started twice at once.
#pragma once
#include <string>

// The folder, without a trailing slash. Throws std::runtime_error when it
// cannot be made.
const std::string& scratch_folder();
