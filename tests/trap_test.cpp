// SPDX-License-Identifier: MIT
// The failure scenarios of tests/trap_probe.cpp, each in a process of its
// own under the real run-time frame.  The probe lists them with their exit
// status, the kind of their output and its pattern.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "platform/linux/fault_signals.h"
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
  std::string kind;  // "output" or "table"
  std::string pattern;
};

std::vector<Scenario> ListedScenarios() {
  const ChildResult listing = Probe("--list");
  EXPECT_EQ(listing.exitStatus, 0) << listing.err;
  std::vector<Scenario> scenarios;
  std::istringstream lines(listing.out);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields;
    for (size_t start = 0;;) {
      const size_t tab = line.find('\t', start);
      fields.push_back(line.substr(start, tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    if (fields.size() != 4 || (fields[2] != "output" && fields[2] != "table")) {
      ADD_FAILURE() << "unparsed listing line: " << line;
      continue;
    }
    scenarios.push_back({fields[0], std::stoi(fields[1]), fields[2], fields[3]});
  }
  return scenarios;
}

void ExpectOutcome(const Scenario& s, const ChildResult& result) {
  ASSERT_TRUE(result.exited) << "killed by signal " << result.signal;
  EXPECT_EQ(result.exitStatus, s.status);
  std::string matched = result.out;
  if (s.kind == "table") {
    // The markers of the storage requests stand among the table's bytes.
    const std::regex marker("\\[re(quest|lease)\\]");
    EXPECT_EQ(std::regex_replace(result.out, marker, ""), TableFixture());
    matched.clear();
    for (auto m = std::sregex_iterator(result.out.begin(), result.out.end(), marker);
         m != std::sregex_iterator(); ++m)
      matched += m->str();
  }
  EXPECT_TRUE(std::regex_match(matched, std::regex(s.pattern)))
      << ::testing::PrintToString(matched) << "\ndoes not match\n" << s.pattern;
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
  const std::vector<int> blocked(std::begin(FaultSignals), std::end(FaultSignals));
  for (const Scenario& s : ListedScenarios()) {
    if (s.name != "gauss-trap-in-function" && s.name != "segmentation-fault" &&
        s.name != "illegal-instruction" && s.name != "clean-up-faults-after-trap")
      continue;
    SCOPED_TRACE(s.name);
    ExpectOutcome(s, Probe(s.name, blocked));
  }
}

// An x87 trap whose signal names no exception, as the kernel's x87
// emulator raises it: strace injects SIGFPE (code SI_KERNEL) at the system
// call across which the scenario leaves a division by zero pending, and
// the report names the exception the unit holds.
TEST(Traps, SignalWithoutExceptionCodeReportsTheUnitsException) {
  const std::string strace = StracePath();
  ASSERT_FALSE(strace.empty()) << "strace is not on PATH (Debian package strace)";
  const std::string name = "division-pending-at-system-call";
  const std::vector<Scenario> scenarios = ListedScenarios();
  const auto s = std::find_if(scenarios.begin(), scenarios.end(),
                              [&](const Scenario& c) { return c.name == name; });
  ASSERT_NE(s, scenarios.end()) << name << " is not listed";
  const std::string log = ::testing::TempDir() + "trap_test_strace." + std::to_string(getpid());
  const ChildResult result = RunChild(
      {strace, "-qq", "-o", log, "-e", "trace=getppid", "-e", "inject=getppid:signal=SIGFPE",
       ProgramUnderTest("DIFFSWEEP_TRAP_PROBE", DIFFSWEEP_TRAP_PROBE), name});
  std::ifstream file(log);
  const std::string trace{std::istreambuf_iterator<char>(file), {}};
  std::remove(log.c_str());
  // Without the injected signal, the unit's own trap would end it alike.
  EXPECT_NE(trace.find("si_code=SI_KERNEL"), std::string::npos) << trace;
  ExpectOutcome(*s, result);
}

}  // namespace
