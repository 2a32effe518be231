// Fuzz target: the input is an export file, processed by a whole run against a
// small fixed BBS directory made afresh for every input.
//
// The BBS has lists with the explosion options, relay groups (nested, and one
// that no end marker closes), a signature, a restricted list, a list that
// refuses SENDLIST, a list file whose name differs in case from the
// addressee, and a signature without a list. After the run: nothing outside
// the run directory has changed, ofil ends with a whole record, and every
// list file keeps each line that is not a sender's entry.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "harness.h"
#include "run/run.h"

namespace {

using vortash_fuzz::fs::path;

const std::vector<std::pair<std::string, std::string>>& lists() {
  static const std::vector<std::pair<std::string, std::string>> kLists = {
      {"sys/MYLIST.dst",
       "# The weekly net list\n"
       "*CONFIRM\n"
       "*ISEND\n"
       "*REPLY\n"
       "N0CALL@N9XBBS.#AB.CD.USA.NOAM\n"
       "N0CALLX@N9XBBS\n"
       "P/N3CALL@BBS2 joined in spring\n"
       "B/ALL@AREA\n"
       "N4CALL@\n"
       "N5CALL,N6CALL\n"
       "KIVOR@BBS3.#XX\n"
       "N7CALL@BBS3\n"
       "# members of the second hop\n"
       "KIVOR@BBS4\n"
       "N8CALL@BBS4\n"
       "***EOF\n"
       "N0CALL\n"
       "*** EOF\n"
       "\tindented text\n"
       "N9CALL\n"},
      {"sys/RELAY.dst",
       "*HREPL\n"
       "N1CALL@N1XBBS\n"
       "KIVOR@BBS5.#YY\n"
       "N2CALL@BBS5\n"
       "*CONFI\n"
       "KIVOR@BBS6\n"
       "N3CALL@BBS6\n"
       "***EOF\n"
       "N4CALL@BBS5\n"
       "*ROUTEHERE\n"},
      {"sys/CLOSED.dst",
       "*RESTRICT\n"
       "*FREPL\n"
       "N1CALL@N1XBBS\n"
       "P/N0CALL@N9XBBS\n"},
      {"sys/SECRET.dst",
       "*NOLIST\n"
       "N1CALL\n"
       "N0CALL@N9X\n"},
      {"sys/mixed.dst",
       "N2CALL@N2XBBS\n"
       "n0call@n9xbbs\n"},
  };
  return kLists;
}

void build_bbs() {
  vortash_fuzz::fs::create_directory("sys");
  vortash_fuzz::fs::create_directory("logs");
  for (const auto& [name, content] : lists()) vortash_fuzz::write_dos(name, content);
  vortash_fuzz::write_dos("sys/MYLIST.sgn", "-- \nThe weekly net, every Monday.\n");
  vortash_fuzz::write_dos("sys/LONELY.sgn", "A signature without a list.\n");
  vortash_fuzz::write_dos("sys/KivorBID.nr", "41");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vortash_fuzz::init_harness();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  vortash_fuzz::RunDir dir;
  build_bbs();
  vortash_fuzz::write_raw("vortash.exp", input);

  vortash_fuzz::run_standard_and_check(dir);
  std::set<std::string> senders;
  vortash_fuzz::collect_sender_calls(input, senders);
  for (const auto& [name, content] : lists()) {
    vortash_fuzz::check_list_kept(name, vortash_fuzz::dos_bytes(content),
                                  vortash_fuzz::read_raw(dir.path() / name), senders, false);
  }
  return 0;
}
