// In-process benchmark of one whole run: a 4 KB list message exploded to a
// list of 1,000, 10,000 or 100,000 members, in a scratch directory. Reports the
// output bytes per second and the copies per second.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "run/run.h"
#include "support/format.h"

namespace {

namespace fs = std::filesystem;

void write_file(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// Members are spread over 97 BBS names by the remainder, so member 100 reads
// M100CALL@BBS3.#AREA.ST.USA.NOAM, and lists longer than 97 repeat the names.
std::string list_of(int members) {
  std::string text;
  for (int i = 0; i < members; ++i) {
    text.append("M").append(std::to_string(i)).append("CALL@BBS").append(std::to_string(i % 97));
    text.append(".#AREA.ST.USA.NOAM\r\n");
  }
  return text;
}

std::string four_kb_message() {
  std::string text =
      "SP BIG @ N0XBBS < N9CALL $BID1\r\nWeekly net\r\n"
      "From: N9CALL@BBS7.#AREA.ST.USA.NOAM\r\nSubject: Weekly net\r\n\r\n";
  // The size is tested before each line goes in, so the text ends at 4096 bytes or less than one
  // line beyond, and the /EX line comes on top.
  for (int i = 0; text.size() < 4096; ++i) {
    text.append("Line ").append(std::to_string(i));
    text.append(" of the weekly net bulletin, with some words to fill it.\r\n");
  }
  return text + "/EX\r\n";
}

void BM_ExplodeFourKbMessage(benchmark::State& state) {
  const int members = static_cast<int>(state.range(0));
  std::string pattern = (fs::temp_directory_path() / "vortash-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    state.SkipWithError("no scratch directory");
    return;
  }
  const fs::path dir = pattern;
  const fs::path previous = fs::current_path();
  fs::create_directory(dir / "sys");
  // Named after BIG, the addressee in the message's first line.
  write_file(dir / "sys" / "BIG.dst", list_of(members));
  const std::string message = four_kb_message();
  fs::current_path(dir);

  // Start-up's banner goes to the error stream; keep it out of the report.
  std::FILE* quiet = std::fopen("/dev/null", "w");
  vortash::set_report_stream(quiet);
  const std::vector<std::string> args{"vortash", "-r", "vortash.exp", "-w", "vortash.imp",
                                      "-d",      "sys", "-l",          ".",  "-t-",
                                      "N0XBBS"};
  std::int64_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::error_code ec;
    // With the output of the previous iteration gone, file_size below counts the bytes of one run
    // only; both files are prepared with the clock stopped.
    fs::remove("vortash.imp", ec);
    write_file("vortash.exp", message);
    state.ResumeTiming();

    if (vortash::run_vortash(args) != 0) {
      state.SkipWithError("the run failed");
      // Leaving by break rather than return lets the clean-up after the loop still run.
      break;
    }

    state.PauseTiming();
    bytes += static_cast<std::int64_t>(fs::file_size("vortash.imp", ec));
    state.ResumeTiming();
  }
  state.SetBytesProcessed(bytes);
  const double copies = static_cast<double>(members) * static_cast<double>(state.iterations());
  // Counts one copy per member and run, which the library divides by the elapsed time: 1,000
  // members over 50 iterations in 2 seconds give 25,000.
  state.counters["copies/s"] = benchmark::Counter(copies, benchmark::Counter::kIsRate);

  vortash::set_report_stream(nullptr);
  std::fclose(quiet);
  // The process leaves dir before it is removed, since the next list size starts with
  // current_path(), which throws when the current directory no longer exists.
  fs::current_path(previous);
  std::error_code ec;
  fs::remove_all(dir, ec);
}

BENCHMARK(BM_ExplodeFourKbMessage)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
