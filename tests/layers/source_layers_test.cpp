// The include order of src/: every #include "..." of a file in a source folder
// names its own folder or one listed before it in src/layers.txt.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "testing/temp_dir.h"

namespace vortash {
namespace {

namespace fs = std::filesystem;

// The folders of the order file, lowest first: the first word of every line
// that is neither empty nor a comment.
std::vector<std::string> read_layer_order(const fs::path& order_file) {
  std::vector<std::string> order;
  std::ifstream in(order_file);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string folder;
    if (words >> folder && folder.front() != '#') order.push_back(folder);
  }
  return order;
}

// The header named by a line `#include "..."` (blanks allowed around the
// "#"), or nothing when the line is no such include.
std::optional<std::string> quoted_include(std::string_view line) {
  const auto skip_blanks = [&line] {
    line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
  };
  skip_blanks();
  if (!line.starts_with('#')) return std::nullopt;
  line.remove_prefix(1);
  skip_blanks();
  constexpr std::string_view kDirective = "include";
  if (!line.starts_with(kDirective)) return std::nullopt;
  line.remove_prefix(kDirective.size());
  skip_blanks();
  if (!line.starts_with('"')) return std::nullopt;
  const std::size_t end = line.find('"', 1);
  if (end == std::string_view::npos) return std::nullopt;
  return std::string(line.substr(1, end - 1));
}

// Every include of the sources under `src` that breaks `order`, as
// "src/<file>:<line>: <what is wrong>", in the order of the paths. Files
// directly in `src` (the program's main) belong to no folder and are not held
// to the order.
std::vector<std::string> layer_faults(const fs::path& src, const std::vector<std::string>& order) {
  const auto rank = [&](const std::string& folder) {
    return std::find(order.begin(), order.end(), folder) - order.begin();
  };
  const auto unknown = static_cast<std::ptrdiff_t>(order.size());
  std::vector<fs::path> sources;
  for (const auto& item : fs::recursive_directory_iterator(src)) {
    const fs::path relative = item.path().lexically_relative(src);
    const std::string extension = relative.extension().string();
    if (item.is_regular_file() && (extension == ".h" || extension == ".cpp")) sources.push_back(relative);
  }
  std::sort(sources.begin(), sources.end());

  std::vector<std::string> faults;
  for (const fs::path& file : sources) {
    const std::string name = "src/" + file.generic_string();
    if (file.parent_path().empty()) continue;
    const std::string own = file.begin()->string();
    if (rank(own) == unknown) {
      faults.push_back(name + ": the folder " + own + " is not in src/layers.txt");
      continue;
    }
    std::ifstream in(src / file);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      const std::optional<std::string> include = quoted_include(line);
      if (!include) continue;
      const std::string& target = *include;
      const std::string where = name + ":" + std::to_string(number) + ": includes \"" + target + "\"";
      const std::size_t slash = target.find('/');
      const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash);
      if (rank(folder) == unknown) {
        faults.push_back(where + ", which names no folder of src/layers.txt");
      } else if (rank(folder) > rank(own)) {
        faults.push_back(where + ": " + folder + " stands above " + own);
      }
    }
  }
  return faults;
}

TEST(SourceLayersTest, EveryIncludeOfTheSourcesPointsDown) {
  const fs::path src = fs::path(VORTASH_SOURCE_DIR) / "src";
  const std::vector<std::string> order = read_layer_order(src / "layers.txt");
  ASSERT_FALSE(order.empty()) << "src/layers.txt lists no folder";
  for (const std::string& fault : layer_faults(src, order)) ADD_FAILURE() << fault;
}

TEST(SourceLayersTest, NamesEveryIncludeThatPointsUpOrNowhere) {
  testing::TempDir dir("vortash-layers");
  ASSERT_FALSE(dir.path().empty());
  const fs::path src = dir.path() / "src";
  const struct {
    const char* path;
    const char* text;
  } files[] = {
      {"layers.txt",
       "# lowest first\n"
       "\n"
       "base   the helpers\n"
       "mid    the vocabulary\n"
       "top    the run\n"},
      // Down and across are sound; so are system headers and a commented-out include.
      {"top/run.cpp",
       "#include \"top/run.h\"\n"
       "#include <string>\n"
       "#include \"mid/word.h\"\n"
       "// #include \"elsewhere/x.h\"\n"
       "  #  include \"base/file.h\"\n"},
      {"base/file.h", "#pragma once\n"},
      // One include upwards, by one folder and by two.
      {"mid/word.h",
       "#pragma once\n"
       "\n"
       "#include \"base/file.h\"\n"
       "#include \"top/run.h\"\n"},
      {"base/text.cpp",
       "#include \"base/file.h\"\n"
       "#include \"mid/word.h\"\n"},
      // Includes that name no folder of the order, and a folder the order lacks.
      {"mid/loose.cpp",
       "#include \"loose.h\"\n"
       "#include \"../top/run.h\"\n"
       "#include \"other/x.h\"\n"},
      {"extra/thing.h", "#include \"top/run.h\"\n"},
      // The program's main stands outside the folders.
      {"main.cpp", "#include \"top/run.h\"\n"},
  };
  for (const auto& file : files) {
    fs::create_directories((src / file.path).parent_path());
    std::ofstream(src / file.path) << file.text;
  }

  const std::vector<std::string> order = read_layer_order(src / "layers.txt");
  EXPECT_EQ((std::vector<std::string>{"base", "mid", "top"}), order);
  EXPECT_EQ((std::vector<std::string>{
                "src/base/text.cpp:2: includes \"mid/word.h\": mid stands above base",
                "src/extra/thing.h: the folder extra is not in src/layers.txt",
                "src/mid/loose.cpp:1: includes \"loose.h\", which names no folder of src/layers.txt",
                "src/mid/loose.cpp:2: includes \"../top/run.h\", which names no folder of src/layers.txt",
                "src/mid/loose.cpp:3: includes \"other/x.h\", which names no folder of src/layers.txt",
                "src/mid/word.h:4: includes \"top/run.h\": top stands above mid",
            }),
            layer_faults(src, order));
}

}  // namespace
}  // namespace vortash
