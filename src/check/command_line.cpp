/*
 * Turns an argument list into one of four commands and the command's outcome into an exit status.
 * run_check reads the options before the command into one Options value, which the branches for
 * lists and preview may add to, and hands the remaining arguments to that command's function. For
 * lists, preview and status the function calls the code that does the work, prints the result
 * unless quiet, and draws 0 or 1 from the result itself; edit leaves output and status to
 * run_edit. Errors go through report(), which --quiet does not silence.
 */
#include "check/command_line.h"

#include <string_view>

#include "check/edit.h"
#include "check/lint.h"
#include "check/output.h"
#include "check/preview.h"
#include "check/status.h"
#include "message/run_config.h"
#include "support/format.h"

namespace vortash::check {

namespace {

// Printed after a usage error and at the head of the help. kHelp describes the commands in its own
// words, so a changed operand has to be entered in both texts.
constexpr const char* kUsage =
    "usage: vortash-check [--quiet] [--json] lists [DIR]\n"
    "       vortash-check [--quiet] [--json] preview [--members] EXPORTFILE [vortash options] "
    "hname\n"
    "       vortash-check [--quiet] [--json] status [vortash options] hname\n"
    "       vortash-check edit LISTFILE|NAME\n";

constexpr const char* kHelp =
    "Checks the list files of a VORTASH BBS, previews a run of the exploder, and edits\n"
    "a list file while no run works on it.\n"
    "\n"
    "  lists [DIR]        read every *.dst and *.sgn file of DIR (default sys) as the\n"
    "                     exploder reads it and report one line per mistake:\n"
    "                     FILE:LINE: kind: text (FILE: kind: text for a whole file)\n"
    "  preview EXPORTFILE [vortash options] hname\n"
    "                     run the exploder on a private copy of the list directory and\n"
    "                     show what each message of EXPORTFILE would produce; the real\n"
    "                     files are never touched, and where the real run would fail\n"
    "                     the preview fails with its text\n"
    "  status [vortash options] hname\n"
    "                     show the run lock, who holds the lock files of the export\n"
    "                     file and the output file (a stale one of a killed run\n"
    "                     included) and where the next run goes on in the export file\n"
    "  edit LISTFILE|NAME holding the run lock, edit a copy of the list file (NAME:\n"
    "                     sys/NAME.dst) in $VISUAL or $EDITOR, check it as lists does,\n"
    "                     and put it in place when it is clean or you save it anyway\n"
    "\n"
    "  -h, --help         show this text\n"
    "  --version          show the release (as the only argument)\n"
    "  -q, --quiet        print nothing; only the exit status tells\n"
    "  -j, --json         print the result as JSON\n"
    "  -m, --members      preview: name each copy's recipient and each relay copy's members\n"
    "  --                 end of vortash-check's options\n"
    "\n"
    "Exit status: 0 nothing found (lists), every message ran (preview), nothing pending\n"
    "(status), or the list was saved or left unchanged (edit); 1 something found, the\n"
    "exploder failed, a stale lock or an interrupted run waits for the next run, or the\n"
    "edit was not saved; 2 usage error, or the check could not be made.\n";

// One set per call of run_check. Flags are only ever switched on, so an option given twice, or on
// both sides of the command, changes nothing.
struct Options {
  bool quiet = false;
  bool json = false;
  bool members = false;
  bool help = false;
};

// Takes one argument of vortash-check's own options. Returns false, with
// `error` set, for an option it does not know.
bool take_option(std::string_view arg, Options& options, std::string& error) {
  // A bare "--" would be reported here as an unknown option, so callers must pick it out first.
  if (arg.starts_with("--")) {
    if (arg == "--help") {
      options.help = true;
    } else if (arg == "--quiet") {
      options.quiet = true;
    } else if (arg == "--json") {
      options.json = true;
    } else if (arg == "--members") {
      options.members = true;
    } else {
      error = format_text("unknown option '%s'", std::string(arg).c_str());
      return false;
    }
    return true;
  }
  // Letters may be bundled: "-qj" sets quiet and json. In "-qx" quiet is already set when x fails,
  // but the callers give up on false and drop the options. The substr needs a non-empty argument,
  // which is_option ensures.
  for (const char letter : arg.substr(1)) {
    switch (letter) {
      case 'h': options.help = true; break;
      case 'q': options.quiet = true; break;
      case 'j': options.json = true; break;
      case 'm': options.members = true; break;
      default:
        error = format_text("unknown option '-%c'", letter);
        return false;
    }
  }
  return true;
}

// A lone "-" and an empty string count as operands, not options.
bool is_option(std::string_view arg) { return arg.size() > 1 && arg.front() == '-'; }

// The problem may quote what the user typed, so it is passed through %s, where a percent sign in
// it stays plain text.
int usage_error(const std::string& problem) {
  report(format_text("vortash-check: %s\n%s", problem.c_str(), kUsage));
  return 2;
}

// Help that was asked for is a result: it goes to the output stream with status 0, while the same
// usage text after a mistake is reported with 2.
int help(std::FILE* out) {
  write_out(out, std::string(kUsage) + "\n" + kHelp);
  return 0;
}

int run_lists(const std::vector<std::string>& operands, const Options& options, std::FILE* out) {
  if (operands.size() > 1) return usage_error("lists takes at most one directory");
  // take_option accepts --members whatever the command, so lists has to refuse it itself.
  if (options.members) return usage_error("--members is an option of preview");
  const std::string dir = operands.empty() ? "sys" : operands.front();
  std::vector<Finding> findings;
  std::string error;
  // False means the check could not be made; mistakes found in the lists are a result and give 1
  // further down.
  if (!lint_directory(dir, findings, error)) {
    report(format_text("vortash-check: %s\n", error.c_str()));
    return 2;
  }
  if (!options.quiet) {
    if (options.json) {
      // The separator stands before each element, so no comma trails: no findings give "[]", two
      // give "[", two indented objects with a comma between them, and "]" on its own line.
      std::string json = "[";
      for (std::size_t i = 0; i < findings.size(); ++i) {
        const Finding& f = findings[i];
        // The strings have no quotes in the format because json_quoted supplies them; the line is
        // a plain number, 0 for a finding about a whole file.
        json += format_text("%s{\"file\": %s, \"line\": %ld, \"kind\": %s, \"text\": %s}",
                            i == 0 ? "\n  " : ",\n  ", json_quoted(f.file).c_str(), f.line,
                            json_quoted(kind_name(f.kind)).c_str(), json_quoted(f.text).c_str());
      }
      json += findings.empty() ? "]\n" : "\n]\n";
      write_out(out, json);
    } else {
      for (const Finding& finding : findings) write_out(out, format_finding(finding));
    }
  }
  return findings.empty() ? 0 : 1;
}

int run_preview_command(const std::string& export_file, std::vector<std::string> vortash_args,
                        const Options& options, std::FILE* out, std::FILE* err) {
  PreviewRequest request;
  request.export_file = export_file;
  request.vortash_args = std::move(vortash_args);
  request.report_stream = err;
  PreviewResult result;
  std::string error;
  // Two failures are kept apart: a preview that cannot be made ends here with 2, while one whose
  // exploder run failed is still printed and gives 1.
  if (!run_preview(request, result, error)) {
    report(format_text("vortash-check: preview: %s\n", error.c_str()));
    return 2;
  }
  if (!options.quiet) {
    write_out(out, options.json ? preview_json(result, options.members)
                                : preview_text(result, options.members));
  }
  return result.run_status == 0 ? 0 : 1;
}

int run_status_command(const std::vector<std::string>& vortash_args, const Options& options, std::FILE* out) {
  DirectoryStatus status;
  std::string error;
  if (!read_status(vortash_args, status, error)) {
    report(format_text("vortash-check: status: %s\n", error.c_str()));
    return 2;
  }
  if (!options.quiet) write_out(out, options.json ? status_json(status) : status_text(status));
  // Asked of the status and not of what was printed, so "--quiet status news" still answers 1
  // while something is pending.
  return status.pending() ? 1 : 0;
}

int run_edit_command(const std::vector<std::string>& operands, const Options& options,
                     std::FILE* out, std::FILE* in) {
  if (operands.size() != 1) return usage_error("edit takes one list file or list name");
  // run_check has already answered --help, so these three are the only flags that can still be
  // set.
  if (options.json || options.members || options.quiet) {
    return usage_error("edit takes none of --quiet, --json and --members");
  }
  EditRequest request;
  request.list = operands.front();
  request.out = out;
  request.in = in;
  return run_edit(request);
}

}  // namespace

int run_check(const std::vector<std::string>& args, std::FILE* out, std::FILE* err,
              std::FILE* in) {
  // Must come before the first report(), or an early usage error would go to the stream set
  // before. The setting outlasts this call.
  set_report_stream(err);
  // The release is that of the exploder the check belongs to.
  if (args.size() == 2 && args[1] == "--version") {
    // With any other argument beside it, --version reaches take_option, which does not know it,
    // and the call ends with 2.
    write_out(out, format_text("vortash %s\n", std::string(kReleaseText).c_str()));
    return 0;
  }
  Options options;
  std::string error;
  std::size_t i = 1;
  bool options_ended = false;
  // vortash-check's own options stand before the command; "--" ends them.
  for (; i < args.size() && is_option(args[i]); ++i) {
    // options_ended stays set for the lists and preview branches: in "-- lists -q" the -q is a
    // directory name.
    if (args[i] == "--") {
      options_ended = true;
      ++i;
      break;
    }
    if (!take_option(args[i], options, error)) return usage_error(error);
  }
  // Tested before the missing command, so that "vortash-check -h" succeeds. An unknown option
  // before the command has already ended the call, even beside -h.
  if (options.help) return help(out);
  if (i >= args.size()) return usage_error("no command given");
  const std::string command = args[i++];

  if (command == "lists") {
    // Options may follow the command too, up to "--".
    std::vector<std::string> operands;
    for (; i < args.size(); ++i) {
      // Only the first "--" is special: "lists -q -- -old" is quiet and checks the directory -old,
      // and a second "--" would be an operand.
      if (!options_ended && args[i] == "--") {
        options_ended = true;
      } else if (!options_ended && is_option(args[i])) {
        if (!take_option(args[i], options, error)) return usage_error(error);
      } else {
        operands.push_back(args[i]);
      }
    }
    // Asked again because -h may have followed the command, and before run_lists counts operands,
    // so "lists a b -h" shows the help.
    if (options.help) return help(out);
    return run_lists(operands, options, out);
  }

  if (command == "edit") {
    std::vector<std::string> operands(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
    return run_edit_command(operands, options, out, in);
  }

  if (command == "preview") {
    // Everything after the export file belongs to the exploder.
    for (; !options_ended && i < args.size() && is_option(args[i]); ++i) {
      if (args[i] == "--") {
        ++i;
        break;
      }
      if (!take_option(args[i], options, error)) return usage_error(error);
    }
    if (options.help) return help(out);
    if (i >= args.size()) return usage_error("preview needs an export file");
    // The first argument that is no option ends the check's own part: in "preview -m mail.out -q
    // news" the -m is taken here, mail.out is the export file, and -q and news go to the exploder.
    const std::string export_file = args[i++];
    return run_preview_command(export_file,
                               {args.begin() + static_cast<std::ptrdiff_t>(i), args.end()}, options,
                               out, err);
  }
  // No options are read after this command: "status --json news" passes --json to the exploder, so
  // it has to stand before status.
  if (command == "status") {
    // Everything after the command belongs to the exploder.
    return run_status_command({args.begin() + static_cast<std::ptrdiff_t>(i), args.end()}, options, out);
  }
  return usage_error(format_text("unknown command '%s'", command.c_str()));
}

}  // namespace vortash::check
