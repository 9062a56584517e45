#pragma once
// The folder the desktop program works in, where Setting.xml and its logs live: finding the
// user's configuration folder, creating a folder and entering it. No GUI here.

#include <string>

// The folder --user-config names: $XDG_CONFIG_HOME/kestrune when xdgConfigHome is an absolute
// path (a relative one is ignored, as the XDG base directory rules say), else
// <home>/.config/kestrune. home is $HOME, or the account's home folder when it is unset or not
// absolute. Empty when no absolute home can be found. Either argument may be null.
std::string UserConfigFolder(const char* xdgConfigHome, const char* home);

// Mode of the folders EnterWorkFolder creates: the settings hold a password.
constexpr unsigned kWorkFolderMode = 0700;

// Creates folder when it is missing (missing parents too, each with kWorkFolderMode; an
// existing folder keeps its mode), checks that it can be written, and makes it the process's
// working directory. False with a one-line reason in error (naming the folder) when any step
// fails; the working directory is then unchanged. It changes the whole process's working
// directory: call it before anything opens a file by a relative name.
bool EnterWorkFolder(const std::string& folder, std::string& error);
