// fbb.conf: the configuration file of the BBS of Debian's `fbb` package, which
// has no INIT.SRV. Server mode falls back to it for hname, the BBS directory
// and ofil, taking the same three settings the BBS itself uses: `callsign`,
// `data` and `import`. Every run also finds through it the BBS's forward file,
// forward.sys, to learn the name under which the BBS forwards mail to the
// exploder.
#pragma once

#include <optional>
#include <string>

#include "support/outcome.h"

namespace vortash {

// Where the BBS looks for fbb.conf when FBBCONF is unset.
inline constexpr const char* kDefaultFbbConf = "/etc/ax25/fbb/fbb.conf";
// The BBS's own values of `data` and `import` when fbb.conf leaves them out.
inline constexpr const char* kDefaultFbbData = "/var/ax25/fbb";
inline constexpr const char* kDefaultFbbImport = "/var/ax25/fbb/mail/mail.in";
// The BBS's own value of `config`, the folder of its forward file forward.sys.
inline constexpr const char* kDefaultFbbConfig = "/etc/ax25/fbb";

// The path of fbb.conf: the value of FBBCONF (`fbbconf`, nullptr when unset)
// when it is set and not empty, else kDefaultFbbConf.
std::string fbb_conf_path(const char* fbbconf);

// Reads `callsign` into hname, `data` into directory (with "/" added when it
// does not end in one) and `import` into ofil from the fbb.conf at `path`.
// Lines are `key = value`, keys in any case, values without their leading and
// trailing blanks; '#' begins a comment line; a key given twice counts with its
// last line. `data` and `import` default to the BBS's own defaults.
// Returns nullopt, with nothing reported and nothing changed, when the file
// cannot be opened. Fails with status 1, its text reported, when it gives no
// callsign or a value longer than 65 characters.
std::optional<Outcome> read_fbb_conf(const std::string& path, std::string& hname,
                                     std::string& directory, std::string& ofil);

// The name under which the BBS forwards mail to the exploder: the callsign of
// the `A` line of the block of forward.sys (in the folder that fbb.conf's
// `config` names, by default kDefaultFbbConfig) whose connect line writes to
// the file `export_file` (the same file, by device and inode, after the BBS's
// lower-casing of the path). The BBS writes that name into the at-field of
// every message it exports so (`SP NOLIST @ VORTAS`). Empty, with nothing
// reported, when fbb.conf, forward.sys or the export file cannot be read or
// no block writes to that file: the name is known only where the BBS's
// set-up states it.
std::string fbb_forward_name(const std::string& conf_path, const std::string& export_file);

}  // namespace vortash
