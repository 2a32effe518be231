// Fuzz target: start-up from an argument list, a VTX value and an INIT.SRV.
//
// The input is split at its NUL bytes into fields: the first is the value of
// VTX (unset when the field is empty), the second the content of INIT.SRV (no
// such file when the field is empty), and every further field one argument
// after the program's own path. Each input runs twice, once as vortash and
// once as vortfbb, in a BBS directory made afresh that serves both modes:
// sys/ and logs/ for standard mode, srvFWD/ and srvLOG/ for a server-mode
// directory text of "srv".
//
// The sysop chooses every path of a run, so the input is kept from naming a
// path outside the run directory: an argument that begins with "/" gets "_"
// in its place, every "." before a "." becomes "_", an empty argument becomes
// ".", and every "/" of INIT.SRV becomes "_" (a directory text from INIT.SRV
// is a plain prefix of "FWD/" and "LOG/"). Within the run directory anything
// goes: the export file may be named as ofil, a list file as the export file.
//
// After each run: nothing outside the run directory has changed; a file that
// the run created or changed and that is none of the run's own files (counter,
// Reply-To.log, list logs, work files, list and signature files and list copy
// files) can only be ofil and ends with a whole record; and every list file
// keeps each line that is not a sender's entry (it may be gone, deleted as the
// export file of the run, or moved into srvLOG/ as the input of a failed server
// run).
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "harness.h"
#include "run/run.h"

namespace {

namespace fs = vortash_fuzz::fs;

constexpr std::string_view kExport =
    "SP MYLIST @ N0XBBS < N0CALL $BID1_N9XBBS\n"
    "Weekly net\n"
    "R:950102/1200Z 12345@N9XBBS.#AB.CD.USA.NOAM\n"
    "From: N0CALL@N9XBBS\n"
    "\n"
    "Net tonight at 8.\n"
    "/EX\n"
    "SP NOSUCH @ N5XBBS < N0CALL $BID2_N9XBBS\n"
    "Lost message\n"
    "/EX\n"
    "SP KIVOR @ N0XBBS < N0CALL $BID3_N9XBBS\n"
    "Direct\n"
    "To: KIVOR@N0XBBS$MID3 N1CALL@N1XBBS N2CALL\n"
    "\n"
    "Hello.\n"
    "/EX\n"
    "SP MYLIST @ N0XBBS < N0CALL $BID4_N9XBBS\n"
    "SUBSCRIBE Fred\n"
    "/EX\n";

constexpr std::string_view kList =
    "*CONFIRM\n"
    "N0CALL@N9XBBS\n"
    "N0CALLX@N9XBBS\n"
    "N1CALL@N1XBBS\n"
    "KIVOR@BBS3\n"
    "N7CALL@BBS3\n"
    "***EOF\n";

constexpr const char* kListFiles[] = {"sys/MYLIST.dst", "srvFWD/MYLIST.dst"};
constexpr const char* kProgramPaths[] = {"/usr/local/bin/vortash", "vortfbb.exe"};

struct StartupInput {
  std::optional<std::string> vtx;
  std::optional<std::string> init_srv;
  std::vector<std::string> args;
};

std::string safe_argument(std::string arg) {
  if (arg.empty()) return ".";
  if (arg.front() == '/') arg.front() = '_';
  for (std::size_t i = 0; i + 1 < arg.size(); ++i) {
    if (arg[i] == '.' && arg[i + 1] == '.') arg[i] = '_';
  }
  return arg;
}

StartupInput split_input(std::string_view data) {
  std::vector<std::string> fields;
  for (;;) {
    const std::size_t nul = data.find('\0');
    fields.emplace_back(data.substr(0, nul));
    if (nul == std::string_view::npos) break;
    data.remove_prefix(nul + 1);
  }
  StartupInput input;
  if (!fields[0].empty()) input.vtx = fields[0];
  if (fields.size() > 1 && !fields[1].empty()) {
    std::string init = fields[1];
    for (char& c : init) {
      if (c == '/') c = '_';
    }
    input.init_srv = init;
  }
  for (std::size_t i = 2; i < fields.size(); ++i) input.args.push_back(safe_argument(fields[i]));
  return input;
}

void build_bbs(const StartupInput& input) {
  for (const char* dir : {"sys", "logs", "srvFWD", "srvLOG"}) fs::create_directory(dir);
  for (const char* list : kListFiles) vortash_fuzz::write_dos(list, kList);
  vortash_fuzz::write_dos("sys/MYLIST.sgn", "-- \nThe weekly net.\n");
  vortash_fuzz::write_dos("srvFWD/MYLIST.sgn", "-- \nThe weekly net.\n");
  vortash_fuzz::write_dos("sys/KivorBID.nr", "41");
  vortash_fuzz::write_dos("srvLOG/KivorBID.nr", "65535");
  vortash_fuzz::write_dos("vortash.exp", kExport);
  if (input.init_srv) vortash_fuzz::write_raw("INIT.SRV", *input.init_srv);
}

// The run's own files, which are no ofil: by name, or a list log by its first line.
bool is_run_file(const std::string& relative, std::string_view content) {
  const std::string name = fs::path(relative).filename().string();
  // KivorBID.pos is the progress record a run keeps with a kept export file;
  // a failed server run keeps its input as Failed-..., logged in Failed.log.
  if (name == "Reply-To.log" || name == "vortash.tf1" || name == "vortash.tf3" ||
      name.starts_with("KivorBID.nr") || name == "KivorBID.pos" || name.starts_with("Failed-")) {
    return true;
  }
  for (const char* ending : {".dst", ".ds$", ".sgn", ".log"}) {
    if (name.ends_with(ending)) return true;
  }
  // A list log named with the YY.Mon suffix.
  static constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::string_view view(name);
  if (view.size() >= 6 && std::isdigit(static_cast<unsigned char>(view[view.size() - 6])) != 0 &&
      std::isdigit(static_cast<unsigned char>(view[view.size() - 5])) != 0 &&
      view[view.size() - 4] == '.') {
    for (const std::string_view month : kMonths) {
      if (view.ends_with(month)) return true;
    }
  }
  return content.starts_with("# Processed by VORTASH");
}

void run_once(const StartupInput& input, const char* program_path) {
  vortash_fuzz::RunDir dir;
  build_bbs(input);
  const auto before = vortash_fuzz::snapshot_tree(".");

  if (input.vtx) {
    setenv("VTX", input.vtx->c_str(), 1);
  } else {
    unsetenv("VTX");
  }
  std::vector<std::string> args{program_path};
  args.insert(args.end(), input.args.begin(), input.args.end());
  const int status = vortash::run_vortash(args);
  unsetenv("VTX");
  dir.leave();
  if (status != 0 && status != 1 && status != 2) {
    vortash_fuzz::fail("exit status", std::to_string(status));
  }

  const auto after = vortash_fuzz::snapshot_tree(dir.path());
  std::set<std::string> senders;
  for (const auto* files : {&before, &after}) {
    for (const auto& [name, content] : *files) vortash_fuzz::collect_sender_calls(content, senders);
  }
  for (const auto& [name, content] : after) {
    if (content == "<dir>" || is_run_file(name, content)) continue;
    const auto was = before.find(name);
    if (was != before.end() && was->second == content) continue;
    vortash_fuzz::check_ofil(dir.path() / name);
  }
  for (const char* list : kListFiles) {
    vortash_fuzz::check_list_kept(list, vortash_fuzz::dos_bytes(kList),
                                  vortash_fuzz::read_raw(dir.path() / list), senders, true);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vortash_fuzz::init_harness();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vortash_fuzz::limit_file_size();
  const StartupInput input =
      split_input(std::string_view(reinterpret_cast<const char*>(data), size));
  for (const char* program_path : kProgramPaths) run_once(input, program_path);
  return 0;
}
