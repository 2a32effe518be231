/*
 * Turns the references into a directed graph, then searches it once for each reference: an entry
 * from A to B lies on a loop exactly when B leads back to A. The breadth-first search supplies
 * that way back, and the reference itself closes the circle. Findings come out in the order of the
 * references.
 */
#include "check/list_loops.h"

#include <deque>
#include <set>

#include "support/format.h"

namespace vortash::check {

namespace {

using Graph = std::map<std::string, std::set<std::string>>;

// The shortest chain of lists from `start` to `goal` (both included), or
// nothing when `goal` cannot be reached.
std::vector<std::string> shortest_chain(const Graph& graph, const std::string& start,
                                        const std::string& goal) {
  // Serves as the visited set as well as the way back; without it a loop that misses the goal
  // would keep the search running.
  std::map<std::string, std::string> came_from = {{start, start}};
  std::deque<std::string> queue = {start};
  while (!queue.empty()) {
    const std::string list = queue.front();
    queue.pop_front();
    // A list that names itself meets the goal at once: the chain is just that list, and the loop
    // reads "a -> a".
    if (list == goal) {
      std::vector<std::string> chain = {goal};
      for (std::string at = goal; at != start; at = came_from[at]) {
        chain.insert(chain.begin(), came_from[at]);
      }
      return chain;
    }
    const auto next = graph.find(list);
    if (next == graph.end()) continue;
    for (const std::string& to : next->second) {
      if (came_from.emplace(to, list).second) queue.push_back(to);
    }
  }
  return {};
}

}  // namespace

std::vector<Finding> find_list_loops(const std::vector<ListReference>& references,
                                     const std::map<std::string, std::string>& shown) {
  Graph graph;
  for (const ListReference& reference : references) graph[reference.from].insert(reference.to);

  const auto shown_name = [&](const std::string& list) {
    const auto name = shown.find(list);
    return name == shown.end() ? list : name->second;
  };
  std::vector<Finding> findings;
  for (const ListReference& reference : references) {
    const std::vector<std::string> back = shortest_chain(graph, reference.to, reference.from);
    if (back.empty()) continue;
    std::string loop = shown_name(reference.from);
    // With entries a to b and b to a, the chain back from b is {b, a}, so the text becomes "a -> b
    // -> a".
    for (const std::string& list : back) loop += " -> " + shown_name(list);
    findings.push_back(Finding{
        reference.file, reference.line, FindingKind::kListLoop,
        format_text("%s hands each copy to list %s (loop %s): every copy is exploded again "
                    "without end",
                    reference.entry.c_str(), shown_name(reference.to).c_str(), loop.c_str())});
  }
  return findings;
}

}  // namespace vortash::check
