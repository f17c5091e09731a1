// calls: the simulated window system's call log as the unit tests compare it,
// and the cases' wanted logs joined from runs of calls named once.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

namespace calls {

// The logged calls, one text each, in the order made (tests/sim/sim.h).
using Calls = std::vector<std::string>;

// The runs one after the other, in the order given.
inline Calls join(std::initializer_list<Calls> runs) {
  Calls joined;
  for (const Calls& run : runs) joined.insert(joined.end(), run.begin(), run.end());
  return joined;
}

// Where two logs first part: "n: wanted X, got Y", n counted from 0, with
// "nothing" for the side that has ended; the empty text when they agree.
inline std::string firstDifference(const Calls& actual, const Calls& wanted) {
  const std::size_t common = std::min(actual.size(), wanted.size());
  std::size_t n = 0;
  while (n < common && actual[n] == wanted[n]) ++n;
  if (n == common && actual.size() == wanted.size()) return std::string();
  const std::string want = n < wanted.size() ? wanted[n] : "nothing";
  const std::string got = n < actual.size() ? actual[n] : "nothing";
  return std::to_string(n) + ": wanted " + want + ", got " + got;
}

// Fails the calling test when `actual` is not `wanted`, call for call: the
// failure names the first difference, then lists every call made, numbered,
// as Wine's conformance tests dump a sequence. It is reported at the line
// of the call.
inline void expectCalls(const Calls& actual, const Calls& wanted,
                        const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
  const std::string difference = firstDifference(actual, wanted);
  if (difference.empty()) return;
  std::string made;
  for (std::size_t n = 0; n < actual.size(); ++n) {
    made += "\n  " + std::to_string(n) + ": " + actual[n];
  }
  ADD_FAILURE_AT(file, line) << difference << "\nthe calls made:" << made;
}

}  // namespace calls
