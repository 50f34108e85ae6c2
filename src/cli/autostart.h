// talvik --autostart on|off: the XDG autostart entry that starts the station
// in the background at login, and nothing else. "off" leaves the autostart folder as "on"
// found it: the entry notes which folders "on" had to make, and "off"
// removes those again when they are empty.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "cli/environment.h"
#include "cli/streams.h"

namespace talvik::cli {

// $XDG_CONFIG_HOME/autostart; ~/.config when XDG_CONFIG_HOME is unset,
// empty or relative (the base directory rules ignore relative ones).
// None without a home.
std::optional<std::filesystem::path> autostartFolder(const Environment& env);

// The entry's file name: the application id and ".desktop".
std::string autostartFileName();

// One argument of a desktop entry's Exec key, quoted by the entry rules:
// "talvik" stays as it is; a path with blanks or shell characters goes in
// double quotes with ", `, $ and \ escaped, then every \ doubled again for
// the key file's own escapes; % is written %%. None for a control
// character, which no Exec line can carry.
std::optional<std::string> execArgument(std::string_view argument);

// The entry's text: Exec runs command with --background. foldersMade > 0 is
// noted for "off".
std::string autostartEntry(const std::string& execCommand, int foldersMade);

// Writes (on) or removes (off) the entry; a line on streams.out says what
// was done, errors go to streams.err. execCommand is the program to start,
// already in Exec form. Returns 0, or 1 when a file could not be written.
int runAutostart(bool on, const Environment& env, const std::string& execCommand,
                 const Streams& streams);

// The Exec form of this program: "talvik" when the program found under that
// name on PATH is this one, otherwise its absolute path.
std::optional<std::string> thisProgramForExec();

// Why a program at this path may be gone by the next login ("in a build
// tree", "in a temporary folder"), or none for a lasting place.
std::optional<std::string> transientPlaceOf(const std::filesystem::path& program);

}  // namespace talvik::cli
