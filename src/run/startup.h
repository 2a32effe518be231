// Start-up: chooses standard or server mode, reads VTX, the command line or
// INIT.SRV (or the BBS's fbb.conf), prints the banners and usage texts,
// derives short_hname, the log suffix and the run's paths into RunConfig,
// learns the BBS's forward name for the exploder (-b, or the BBS's forward
// file), and opens ifil.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "message/run_config.h"
#include "support/dos_file.h"
#include "support/outcome.h"

namespace vortash {

// Fills `config` from the argument list (args[0] is the program's own path),
// the value of VTX (nullptr when it is unset) and, in server mode, INIT.SRV in
// the current directory or, when it cannot be opened, the BBS's fbb.conf
// (FBBCONF, else /etc/ax25/fbb/fbb.conf). Writes banners and usage texts to
// the error stream. Returns a fatal Outcome (status 1) for a usage error, an
// option after hname ("Options must come before hname: ..."), or a failure of
// INIT.SRV or fbb.conf. Each other argument after hname is named in a
// WARNING line and passed over. Without -b, forward_name is the name of the
// forward.sys block that writes ifil (see fbb_forward_name), or empty.
// When the only argument is --help or --version, writes the usage text of the
// mode or "vortash <release>" to standard output instead, and returns an
// Outcome with status 0: the run ends there.
Outcome load_run_config(const std::vector<std::string>& args, const char* vtx, RunConfig& config);

// Reads the 1st, 5th and 14th counted lines of INIT.SRV at `path`. Fails with
// status 1 when the file cannot be opened, or gives fewer than 14 counted lines
// or a value longer than 65 characters; its text is then reported.
Outcome read_init_srv(const std::string& path, std::string& hname, std::string& directory,
                      std::string& ofil);

// The file-name part of the program's path, without directory and extension,
// at most 8 characters.
std::string program_name_of(std::string_view path);

// short_hname of an upper-cased hname: at most 7 characters, cut before the
// first delimiter that follows a non-delimiter.
std::string derive_short_hname(std::string_view hname);

// Opens config.ifil for reading into `ifil`; reports and fails with status 1
// when it cannot be opened.
Outcome open_input(const RunConfig& config, DosFile& ifil);

}  // namespace vortash
