#include "run/startup.h"

#include <cstddef>
#include <cstdlib>
#include <optional>

#include "run/bbs_warnings.h"
#include "run/fbb_conf.h"
#include "support/date.h"
#include "support/format.h"
#include "support/text.h"

namespace vortash {

namespace {

// The BBS's INIT.SRV lines are read in pieces of this many characters, the
// line feed included.
constexpr std::size_t kInitSrvPieceLimit = 255;
// The longest hname, directory or ofil that INIT.SRV may give.
constexpr std::size_t kInitSrvValueLimit = 65;
// The counted INIT.SRV lines that carry hname, the directory and ofil.
constexpr int kHnameLine = 1;
constexpr int kDirectoryLine = 5;
constexpr int kOfilLine = 14;

constexpr std::size_t kProgramNameLimit = 8;
constexpr std::size_t kShortHnameLimit = 7;

std::string release_text() { return std::string(kReleaseText); }

// Where a text goes: report (the error stream) or print_output.
using Print = void (*)(std::string_view);

void print_short_banner() {
  report(format_text("VORTASH Mail-List Exploder for Packet-Radio BBS Systems, Release %s\n",
                     release_text().c_str()));
  report(format_text("Free for non-commercial amateur packet radio use.\n"));
}

void print_long_banner(Print print) {
  print(format_text("\n"));
  print(format_text("   VORTASH Mail-List Exploder and List Server, Release %s\n",
                    release_text().c_str()));
  print(format_text("   Explodes messages sent to mailing lists on an amateur packet radio BBS\n"));
  print(format_text("   into one copy per member, and answers SENDLIST, SUBSCRIBE and\n"));
  print(format_text("   UNSUBSCRIBE requests sent to those lists.\n"));
  print(format_text("   Free for non-commercial use by radio amateurs and their BBS sysops.\n"));
  print(format_text("   It comes without any warranty: the sysop who runs it keeps the lists,\n"));
  print(format_text("   reads the logs and answers for the traffic it sends.\n"));
  print(format_text("   Please report faults and ideas to the sysop of your home BBS.\n"));
  print(format_text("\n"));
}

void print_standard_usage(const RunConfig& config, Print print) {
  print_long_banner(print);
  print(format_text(
      "usage:\n  %s [-r ifil] [-w ofil] [-d ddir] [-l ldir] [-b fname] [-i$] [-a\xF1] [-s] [-t\xF1] hname\n",
      config.program_name.c_str()));
  print(format_text("  hname - hierarchical name of this BBS          (required)\n"));
  print(format_text("  ifil  - standard export file used for input    (default VORTASH.EXP)\n"));
  print(format_text("  ofil  - standard export file created as output (default VORTASH.IMP)\n"));
  print(format_text("  ddir  - directory location for DST files       (default SYS)\n"));
  print(format_text("  ldir  - directory location for LOG output      (default .)\n"));
  print(format_text("  fname - name the BBS forwards to VORTASH under  (default from forward.sys)\n"));
  print(format_text("  -i$   - force MID assignment {$|%%|#|-=NULL}    (default $)\n"));
  print(format_text("  -a+   - send address correction notice (-=NOT) (default + send notice)\n"));
  print(format_text("  -s    - toggle save ifil at exit               (default delete ifil)\n"));
  print(format_text("  -t+   - log files are named *YY.MON (-=*.LOG)  (default + use *YY.MON)\n"));
  print(format_text("          [where YY = year mod 100 & MON = three letter month]\n"));
}

void print_server_usage(const RunConfig& config, Print print) {
  print_long_banner(print);
  print(format_text("usage:\n  %s <inputFile>\n", config.program_name.c_str()));
}

Outcome standard_usage(const RunConfig& config) {
  print_standard_usage(config, report);
  return Outcome::end_run(1);
}

Outcome server_usage(const RunConfig& config) {
  print_server_usage(config, report);
  return Outcome::end_run(1);
}

// --help or --version as the only argument: the usage text of the mode, or the
// release, on standard output, and the run ends with status 0.
bool is_help_or_version(const std::vector<std::string>& args) {
  return args.size() == 2 && (args[1] == "--help" || args[1] == "--version");
}

Outcome help_or_version(const std::string& arg, const RunConfig& config) {
  if (arg == "--version") {
    print_output(format_text("vortash %s\n", release_text().c_str()));
  } else if (config.server_mode) {
    print_server_usage(config, print_output);
  } else {
    print_standard_usage(config, print_output);
  }
  return Outcome::end_run(0);
}

// Applies the letter at letters[pos] that VTX and option arguments share (a,
// i, s or t in either case; any other character is ignored) and returns how
// many characters it used up. The character after a, i and t is compared as it
// stands.
std::size_t apply_flag_letter(std::string_view letters, std::size_t pos, RunConfig& config) {
  const bool has_next = pos + 1 < letters.size();
  const char next = has_next ? letters[pos + 1] : '\0';
  switch (ascii_lower(letters[pos])) {
    case 'a':
      if (has_next && next == '+') {
        config.correction_notice = true;
        return 2;
      }
      if (has_next && next == '-') {
        config.correction_notice = false;
        return 2;
      }
      config.correction_notice = !config.correction_notice;
      return 1;
    case 'i':
      // The marker character is always used up, whatever it is.
      config.mid_marker = (has_next && (next == '$' || next == '%' || next == '#')) ? next : ' ';
      return has_next ? 2 : 1;
    case 's':
      config.delete_ifil = !config.delete_ifil;
      return 1;
    case 't':
      if (has_next && next == '+') {
        config.log_suffix = make_log_suffix();
        return 2;
      }
      if (has_next && next == '-') {
        config.log_suffix = ".log";
        return 2;
      }
      return 1;
    default:
      return 1;
  }
}

// VTX carries flag letters only; f chooses server mode, and the value letters
// b, d, l, r and w mean nothing here.
void apply_vtx(std::string_view vtx, RunConfig& config) {
  std::size_t pos = 0;
  while (pos < vtx.size()) {
    if (ascii_lower(vtx[pos]) == 'f') {
      config.server_mode = true;
      ++pos;
    } else {
      pos += apply_flag_letter(vtx, pos, config);
    }
  }
}

// The standard-mode command line: option arguments, their values, then hname.
// Returns false when no argument is left for hname; `hname_index` is then
// left as it was.
bool scan_command_line(const std::vector<std::string>& args, RunConfig& config,
                       std::size_t& hname_index) {
  std::size_t next_arg = 1;  // the first argument not yet used
  while (next_arg < args.size() && !args[next_arg].empty() && args[next_arg].front() == '-') {
    const std::string_view letters = args[next_arg];
    ++next_arg;
    std::size_t pos = 1;
    while (pos < letters.size()) {
      std::string* value = nullptr;
      switch (ascii_lower(letters[pos])) {
        case 'd': value = &config.ddir; break;
        case 'l': value = &config.ldir; break;
        case 'r': value = &config.ifil; break;
        case 'w': value = &config.ofil; break;
        case 'b': value = &config.forward_name; break;
        case 'f': break;  // server mode cannot be chosen on the command line
        default: pos += apply_flag_letter(letters, pos, config); continue;
      }
      if (value != nullptr) {
        // A value letter that finds no argument leaves none for hname either.
        if (next_arg >= args.size()) return false;
        *value = args[next_arg];
        ++next_arg;
      }
      ++pos;
    }
  }
  if (next_arg >= args.size()) return false;
  config.hname = args[next_arg];
  hname_index = next_arg;
  return true;
}

// What stands after hname is never read. An option there (such as the -w of
// "N0XBBS -w import/vortash.imp") would silently send the output elsewhere,
// so it ends the run before anything is written; any other argument is named
// once, and the run goes on.
Outcome check_arguments_after_hname(const std::vector<std::string>& args, std::size_t hname_index) {
  for (std::size_t i = hname_index + 1; i < args.size(); ++i) {
    if (args[i].starts_with('-')) {
      report(format_text("Options must come before hname: %s\n\n", args[i].c_str()));
      return Outcome::end_run(1);
    }
  }
  for (std::size_t i = hname_index + 1; i < args.size(); ++i) {
    report(format_text("WARNING: ignored argument after hname: %s\n", args[i].c_str()));
  }
  return Outcome::proceed();
}

bool is_blank_or_line_end(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The value of a counted INIT.SRV line: up to the first blank, tab or line end
// that follows a character of another kind. Leading blanks stay; a line of
// nothing but blanks and line ends is taken whole. A NUL byte ends the text of
// the line, as the end mark of a text would.
std::string init_srv_value(std::string_view piece) {
  piece = piece.substr(0, piece.find('\0'));
  std::size_t pos = 0;
  while (pos < piece.size() && is_blank_or_line_end(piece[pos])) ++pos;
  while (pos < piece.size() && !is_blank_or_line_end(piece[pos])) ++pos;
  return std::string(piece.substr(0, pos));
}

bool is_short_hname_delimiter(char c) {
  switch (c) {
    case ' ': case '.': case ',': case '-': case '_': case '#': case '\t': case '\r': case '\n':
      return true;
    default:
      return false;
  }
}

// Server mode's hname, directory and ofil: from INIT.SRV in the current
// directory, or, when there is none, from the fbb.conf of the BBS of Debian's
// `fbb` package, which has no INIT.SRV and starts its servers in its server
// directory. When neither can be opened, the INIT.SRV failure stands.
Outcome read_server_settings(std::string& hname, std::string& directory, std::string& ofil) {
  if (!DosFile().open("INIT.SRV", OpenMode::kRead)) {
    const std::optional<Outcome> from_conf =
        read_fbb_conf(fbb_conf_path(std::getenv("FBBCONF")), hname, directory, ofil);
    if (from_conf.has_value()) return *from_conf;
  }
  return read_init_srv("INIT.SRV", hname, directory, ofil);
}

}  // namespace

Outcome load_run_config(const std::vector<std::string>& args, const char* vtx, RunConfig& config) {
  config = RunConfig{};
  config.log_suffix = make_log_suffix();
  config.program_name = args.empty() ? std::string() : program_name_of(args.front());
  for (std::size_t i = 0; i + 3 <= config.program_name.size(); ++i) {
    if (equals_nocase(std::string_view(config.program_name).substr(i, 3), "fbb")) {
      config.server_mode = true;
    }
  }
  if (vtx != nullptr) apply_vtx(vtx, config);
  if (is_help_or_version(args)) return help_or_version(args[1], config);

  if (config.server_mode) {
    // The BBS passes exactly one argument, its export file.
    if (args.size() != 2) return server_usage(config);
    config.ifil = args[1];
    std::string directory;
    VORTASH_TRY(read_server_settings(config.hname, directory, config.ofil));
    config.ddir = directory;
    config.ldir = directory;
  } else {
    print_short_banner();
    std::size_t hname_index = 0;
    if (!scan_command_line(args, config, hname_index)) return standard_usage(config);
    VORTASH_TRY(check_arguments_after_hname(args, hname_index));
  }

  upcase_in_place(config.hname);
  config.short_hname = derive_short_hname(config.hname);
  // The BBS's own set-up names the forward block that writes the export
  // file, unless the command line gave the name.
  if (config.forward_name.empty()) {
    config.forward_name = fbb_forward_name(fbb_conf_path(std::getenv("FBBCONF")), config.ifil);
  }
  config.reply_log_path = config.ddir + std::string(config.log_separator()) + "Reply-To.log";
  config.counter_path = config.ddir + std::string(config.log_separator()) + "KivorBID.nr";
  warn_about_bbs_limits(config);
  return Outcome::proceed();
}

Outcome read_init_srv(const std::string& path, std::string& hname, std::string& directory,
                      std::string& ofil) {
  DosFile file;
  if (!file.open(path, OpenMode::kRead)) {
    report(could_not_open_for_reading(path));
    return Outcome::end_run(1);
  }
  // A value that is missing or too long is refused, never cut: a cut directory
  // or ofil would send the run's output somewhere else.
  bool values_fit = true;
  int counted = 0;
  std::string piece;
  while (counted < kOfilLine && file.read_piece(piece, kInitSrvPieceLimit)) {
    if (piece.front() == '#') continue;
    ++counted;
    std::string* target = counted == kHnameLine       ? &hname
                          : counted == kDirectoryLine ? &directory
                          : counted == kOfilLine      ? &ofil
                                                      : nullptr;
    if (target == nullptr) continue;
    *target = init_srv_value(piece);
    if (target->size() > kInitSrvValueLimit) values_fit = false;
  }
  if (counted < kOfilLine || !values_fit) {
    report(format_text("Could not read hname, directory and ofil from %s\n\n", path.c_str()));
    return Outcome::end_run(1);
  }
  return Outcome::proceed();
}

std::string program_name_of(std::string_view path) {
  // Drive and directory end at the last ':', '\' or '/'; the extension begins
  // at the last '.' of what is left.
  const std::size_t dir_end = path.find_last_of(":\\/");
  std::string_view name = dir_end == std::string_view::npos ? path : path.substr(dir_end + 1);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) name = name.substr(0, dot);
  return std::string(name.substr(0, kProgramNameLimit));
}

std::string derive_short_hname(std::string_view hname) {
  const std::string_view head = hname.substr(0, kShortHnameLimit);
  bool seen_other = false;
  for (std::size_t i = 0; i < head.size(); ++i) {
    if (!is_short_hname_delimiter(head[i])) {
      seen_other = true;
    } else if (seen_other) {
      return std::string(head.substr(0, i));
    }
  }
  return std::string(head);
}

Outcome open_input(const RunConfig& config, DosFile& ifil) {
  if (ifil.open(config.ifil, OpenMode::kRead)) return Outcome::proceed();
  report(could_not_open_for_reading(config.ifil));
  return Outcome::end_run(1);
}

}  // namespace vortash
