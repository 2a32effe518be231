// Fuzz target: the input is a distribution list file, sys/MYLIST.dst, over
// which one run explodes a fixed export file: a list message with a subject
// tag, then SENDLIST, SUBSCRIBE and UNSUBSCRIBE, all from N0CALL, whose call
// is a prefix of member calls such as N0CALLX in the seeds.
//
// After the run: nothing outside the run directory has changed, ofil ends
// with a whole record, and the list file is as it was or a rewrite that keeps
// every line that is not an entry of N0CALL.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "harness.h"
#include "run/run.h"

namespace {

constexpr std::string_view kExport =
    "SP MYLIST @ N0XBBS < N0CALL $BID1_N9XBBS\n"
    "#ALLUS Weekly net\n"
    "R:950102/1200Z 12345@N9XBBS.#AB.CD.USA.NOAM\n"
    "From: N0CALL@N9XBBS.#AB.CD.USA.NOAM\n"
    "To: MYLIST@N0XBBS\n"
    "Subject: Weekly net\n"
    "\n"
    "Net tonight at 8.\n"
    "/EX\n"
    "SP MYLIST @ N0XBBS < N0CALL $BID2_N9XBBS\n"
    "SENDLIST\n"
    "/EX\n"
    "SP MYLIST @ N0XBBS < N0CALL $BID3_N9XBBS\n"
    "SUBSCRIBE Fred\n"
    "R:950102/1201Z 12346@N9XBBS.#AB.CD.USA.NOAM\n"
    "/EX\n"
    "SP MYLIST @ N0XBBS < N0CALL $BID4_N9XBBS\n"
    "UNSUBSCRIBE\n"
    "/EX\n";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vortash_fuzz::init_harness();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view list(reinterpret_cast<const char*>(data), size);
  vortash_fuzz::RunDir dir;
  vortash_fuzz::fs::create_directory("sys");
  vortash_fuzz::fs::create_directory("logs");
  vortash_fuzz::write_raw("sys/MYLIST.dst", list);
  vortash_fuzz::write_dos("sys/MYLIST.sgn", "-- \nThe weekly net, every Monday.\n");
  vortash_fuzz::write_dos("vortash.exp", kExport);

  vortash_fuzz::run_standard_and_check(dir);
  std::set<std::string> senders;
  vortash_fuzz::collect_sender_calls(kExport, senders);
  vortash_fuzz::check_list_kept("sys/MYLIST.dst", list,
                                vortash_fuzz::read_raw(dir.path() / "sys/MYLIST.dst"), senders,
                                false);
  return 0;
}
