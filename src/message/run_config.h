// RunConfig: the settings of one run, filled once at start-up and only read
// afterwards, with the constants and composed paths every other unit uses.
// Part of the vocabulary that every step shares about one run and one
// message: start-up fills it, every step below reads it.
#pragma once

#include <string>
#include <string_view>

namespace vortash {

// The release text of banners, list logs and sign-offs.
inline constexpr std::string_view kReleaseText = VORTASH_RELEASE;
// The exploder's own address prefix, compared over its 6 characters, any case.
inline constexpr std::string_view kServicePrefix = "KIVOR@";
// Work files, always in the current directory.
inline constexpr const char* kMessageWorkFile = "vortash.tf1";
inline constexpr const char* kRecipientWorkFile = "vortash.tf3";

struct RunConfig {
  std::string program_name;
  bool server_mode = false;
  std::string hname;        // upper-cased at start-up
  std::string short_hname;  // at most 7 characters of hname
  // The name under which the BBS forwards mail to this exploder, which it
  // writes into the at-field of what it exports (VORTAS in "SP NOLIST @
  // VORTAS"); empty when not known.
  std::string forward_name;
  std::string ifil = "vortash.exp";
  std::string ofil = "vortash.imp";
  std::string ddir = "sys";
  std::string ldir = ".";
  char mid_marker = '$';    // '$', '%', '#', or ' ' for no marker
  bool correction_notice = true;
  bool delete_ifil = true;
  std::string log_suffix;   // "YY.Mon" or ".log"
  std::string reply_log_path;
  std::string counter_path;

  // Separator between ddir and a list or signature file name: "/" or "FWD/".
  std::string_view list_separator() const { return server_mode ? "FWD/" : "/"; }
  // Separator before list logs, Reply-To.log and the counter file: "/" or "LOG/".
  std::string_view log_separator() const { return server_mode ? "LOG/" : "/"; }

  // The folder of the list files: ddir, or ddir followed by FWD in server mode.
  std::string list_directory() const { return server_mode ? ddir + "FWD" : ddir; }
  std::string list_file_path(std::string_view name) const;       // ddir + sep + name + ".dst"
  std::string signature_file_path(std::string_view name) const;  // ddir + sep + name + ".sgn"
  std::string list_log_path(std::string_view list_name) const;   // ldir + sep + name + log_suffix

  // The marker written before the MID of a message the program originates
  // itself (notices, service replies, SYSOP forwards): mid_marker, or '$'
  // when mid_marker is the blank.
  char marker_text() const { return mid_marker == ' ' ? '$' : mid_marker; }
};

// The three open-failure texts, the path in place of %s.
std::string could_not_open_for_writing(const std::string& path);
std::string could_not_open_for_reading(const std::string& path);
std::string could_not_open_to_append(const std::string& path);
// The list directory that is missing or cannot be read.
std::string could_not_open_directory(const std::string& path);
// An output file that names the input file.
std::string could_not_use_as_output(const std::string& ofil);

}  // namespace vortash
