// Private profile files: small INI files of sections and "key=value" lines,
// read and written with the rules of the Windows calls the viewer was written
// against. Files live in one folder of the user's configuration
// ($XDG_CONFIG_HOME/winkvt, else ~/.config/winkvt); a file is named by a bare
// name, and a name with '/' or ".." is refused so nothing lands outside it.
//
// Reading: section and key names match without regard to case, blanks around
// names and values are ignored, lines starting with ';' are comments, and a
// missing file, section, key or empty value gives the default. So does a
// file that cannot be read, or is no regular file of at most 64 KB. The value's
// leading decimal integer (optionally signed) is taken; no digits give 0.
//
// Writing keeps every other line of the file as it was, replaces an existing
// value in place, adds a missing key at the end of its section and a missing
// section at the end of the file, and replaces the file atomically.
#pragma once
#include <string>

int GetPrivateProfileInt(const char* section, const char* key, int default_value,
                         const char* file_name);

// False when nothing was written: a refused name or value, a file that could not
// be read in full, or a failure to write the new file.
bool WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const char* file_name);
// Why the last write that failed did, in words for a message ("Permission
// denied", "not a regular file").
const char* profile_failure_reason();

// Tests point the folder elsewhere; nullptr goes back to the default.
void set_profile_directory(const char* dir);

// The full path of file_name in the profile folder, or "" when the name is
// refused or no folder can be found.
std::string profile_path(const char* file_name);
