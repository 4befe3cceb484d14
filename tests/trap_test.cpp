// SPDX-License-Identifier: MIT
// The failure scenarios of tests/trap_probe.cpp, each in a process of its
// own under the real run-time frame.  The probe lists them with their exit
// status and the pattern of their whole standard output.
#include <gtest/gtest.h>

#include <signal.h>

#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "runtime/runtime_errors.h"
#include "table_fixture.h"

namespace {

ChildResult Probe(const std::string& scenario,
                  const std::vector<int>& blockedSignals = {}) {
  return RunChild({ProgramUnderTest("DIFFSWEEP_TRAP_PROBE", DIFFSWEEP_TRAP_PROBE), scenario},
                  blockedSignals);
}

struct Scenario {
  std::string name;
  int status;
  std::string pattern;
};

std::vector<Scenario> ListedScenarios() {
  const ChildResult listing = Probe("--list");
  EXPECT_EQ(listing.exitStatus, 0) << listing.err;
  std::vector<Scenario> scenarios;
  std::istringstream lines(listing.out);
  for (std::string line; std::getline(lines, line);) {
    const size_t tab = line.find('\t'), second = line.find('\t', tab + 1);
    if (tab == std::string::npos || second == std::string::npos) {
      ADD_FAILURE() << "unparsed listing line: " << line;
      continue;
    }
    scenarios.push_back({line.substr(0, tab),
                         std::stoi(line.substr(tab + 1, second - tab - 1)),
                         line.substr(second + 1)});
  }
  return scenarios;
}

void ExpectOutcome(const Scenario& s, const ChildResult& result) {
  ASSERT_TRUE(result.exited) << "killed by signal " << result.signal;
  EXPECT_EQ(result.exitStatus, s.status);
  EXPECT_TRUE(std::regex_match(result.out, std::regex(s.pattern)))
      << ::testing::PrintToString(result.out) << "\ndoes not match\n" << s.pattern;
  // Standard output worked: nothing goes to standard error.
  EXPECT_EQ(result.err, "");
}

TEST(Traps, EveryScenarioEndsAsListed) {
  const std::vector<Scenario> scenarios = ListedScenarios();
  ASSERT_FALSE(scenarios.empty());
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    ExpectOutcome(s, Probe(s.name));
  }
}

// A parent may start the program with the fault signals blocked; a blocked
// fault signal would kill it without a report.
TEST(Traps, ReportedThoughTheParentBlocksTheFaultSignals) {
  const std::vector<int> blocked = {SIGFPE, SIGSEGV, SIGILL, SIGBUS};
  for (const Scenario& s : ListedScenarios()) {
    if (s.name != "gauss-trap-in-function" && s.name != "segmentation-fault" &&
        s.name != "illegal-instruction" && s.name != "clean-up-faults-after-trap")
      continue;
    SCOPED_TRACE(s.name);
    ExpectOutcome(s, Probe(s.name, blocked));
  }
}

TEST(ControlWord, AllMasksSetPrintsTheSameTable) {
  const ChildResult result = Probe("table-133F");
  EXPECT_EQ(result.exitStatus, 0);
  // Every request of the sweep is released: two arrays per Gaussian call,
  // two calls per line.
  const std::regex request("\\[request\\]"), release("\\[release\\]");
  const auto count = [&](const std::regex& marker) {
    return std::distance(std::sregex_iterator(result.out.begin(), result.out.end(), marker),
                         std::sregex_iterator());
  };
  EXPECT_EQ(count(request), 2 * 2 * 23);
  EXPECT_EQ(count(release), 2 * 2 * 23);
  EXPECT_EQ(std::regex_replace(result.out, std::regex("\\[re(quest|lease)\\]"), ""),
            TableFixture());
}

TEST(ControlWord, LivePrecisionTrapEndsBeforeAnyLine) {
  // The first inexact result is in the wide cut-off, before the sweep.
  const ChildResult result = Probe("table-1300");
  EXPECT_EQ(result.exitStatus, InvalidOperationError);
  EXPECT_TRUE(std::regex_match(result.out,
                               std::regex("Runtime error 207 at [0-9A-F]{8}\r\n")))
      << result.out;
}

}  // namespace
