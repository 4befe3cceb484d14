// SPDX-License-Identifier: MIT
// The failure scenarios of tests/trap_probe.cpp, each in a process of its
// own under the real run-time frame.  The probe lists them with their exit
// status, the kind of their output, its pattern and their properties; this
// driver makes a test of each:
//
//   Traps.<scenario>                 as listed (one that needs the signal
//                                    mask runs with the fault signals
//                                    blocked by the parent)
//   BlockedFaultSignals.<scenario>   a scenario that also runs so
//
// Usage: trap_tests [GoogleTest flags] [--blocked SCENARIO | SCENARIO]: one
// scenario's test (how ctest runs each, tests/trap_tests.cmake), or every
// listed scenario's.  A scenario asked for that the probe does not list (or
// not with the property its run needs) is a failing test.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "contract.h"
#include "platform/linux/fault_signals.h"
#include "table_fixture.h"

namespace {

std::string ProbePath() {
  return ProgramUnderTest("DIFFSWEEP_TRAP_PROBE", DIFFSWEEP_TRAP_PROBE);
}

ChildResult Probe(const std::string& scenario,
                  const std::vector<int>& blockedSignals = {}) {
  return RunChild({ProbePath(), scenario}, blockedSignals);
}

struct Scenario {
  std::string name;
  int status;
  std::string kind;  // "output" or "table"
  std::string pattern;
  std::vector<std::string> properties;

  bool Has(const char* property) const {
    return std::find(properties.begin(), properties.end(), property) != properties.end();
  }
};

struct Listing {
  std::vector<Scenario> scenarios;
  std::string problems;  // the listing's failure or its unparsed lines
};

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> fields;
  for (size_t start = 0;;) {
    const size_t end = text.find(separator, start);
    fields.push_back(text.substr(start, end - start));
    if (end == std::string::npos) return fields;
    start = end + 1;
  }
}

Listing ListedScenarios() {
  Listing listing;
  const ChildResult run = Probe("--list");
  if (run.exitStatus != 0 || !run.err.empty())
    listing.problems = "trap_probe --list: status " + std::to_string(run.exitStatus) + ", " +
                       run.err + "\n";
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    const std::vector<std::string> fields = Split(line, '\t');
    if (fields.size() != 5 || (fields[2] != "output" && fields[2] != "table") ||
        fields[4].empty()) {
      listing.problems += "unparsed listing line: " + line + "\n";
      continue;
    }
    listing.scenarios.push_back({fields[0], std::stoi(fields[1]), fields[2], fields[3],
                                 fields[4] == "-" ? std::vector<std::string>{}
                                                  : Split(fields[4], ',')});
  }
  if (listing.scenarios.empty()) listing.problems += "no scenario listed\n";
  return listing;
}

void ExpectOutcome(const Scenario& s, const ChildResult& result) {
  ASSERT_TRUE(result.exited) << "killed by signal " << result.signal;
  EXPECT_EQ(result.exitStatus, s.status);
  std::string matched = result.out;
  if (s.kind == "table") {
    // The markers of the storage requests stand among the table's bytes.
    const std::regex marker(contract::StorageMarkerPattern);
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

// A parent may start the program with the fault signals blocked; a blocked
// fault signal would kill it without a report.
const std::vector<int> Blocked(std::begin(FaultSignals), std::end(FaultSignals));

// A scenario that needs strace: strace raises SIGFPE (code SI_KERNEL, as
// the kernel's x87 emulator raises it, naming no exception) at the
// scenario's getppid call.  The trace must show the signal: without it the
// unit's own trap could end the scenario alike.
void ExpectOutcomeUnderStrace(const Scenario& s, const std::vector<int>& blockedSignals) {
  const std::string strace = StracePath();
  ASSERT_FALSE(strace.empty()) << "strace is not on PATH (Debian package strace)";
  const std::string log = ::testing::TempDir() + "trap_tests_strace." + std::to_string(getpid());
  const ChildResult result = RunChild(
      {strace, "-qq", "-o", log, "-e", "trace=getppid", "-e", "inject=getppid:signal=SIGFPE",
       ProbePath(), s.name},
      blockedSignals);
  const std::string trace = ReadBinaryFile(log);
  std::remove(log.c_str());
  EXPECT_NE(trace.find("si_code=SI_KERNEL"), std::string::npos) << trace;
  ExpectOutcome(s, result);
}

class ScenarioTest : public ::testing::Test {
 public:
  ScenarioTest(Scenario scenario, bool blocked) : scenario(std::move(scenario)), blocked(blocked) {}
  void TestBody() override {
    const std::vector<int> blockedSignals = blocked ? Blocked : std::vector<int>{};
    if (scenario.Has("needs-strace"))
      ExpectOutcomeUnderStrace(scenario, blockedSignals);
    else
      ExpectOutcome(scenario, Probe(scenario.name, blockedSignals));
  }

 private:
  Scenario scenario;
  bool blocked;
};

class FailingTest : public ::testing::Test {
 public:
  explicit FailingTest(std::string why) : why(std::move(why)) {}
  void TestBody() override { FAIL() << why; }

 private:
  std::string why;
};

void RegisterScenario(const char* suite, const Scenario& s, bool blocked) {
  ::testing::RegisterTest(suite, s.name.c_str(), nullptr, nullptr, __FILE__, __LINE__,
                          [=]() -> ::testing::Test* { return new ScenarioTest(s, blocked); });
}

void RegisterFailure(const char* suite, const std::string& name, const std::string& why) {
  ::testing::RegisterTest(suite, name.c_str(), nullptr, nullptr, __FILE__, __LINE__,
                          [=]() -> ::testing::Test* { return new FailingTest(why); });
}

// The tests of the listed scenarios: all of them when `only` is empty, or
// the one test of scenario `only`, run under the parent's blocked fault
// signals when `blocked`.  Only a scenario that needs the signal mask runs
// blocked as Traps.<scenario>; one that also runs blocked has a second test.
void RegisterScenarios(const std::string& only, bool blocked) {
  const Listing listing = ListedScenarios();
  if (!listing.problems.empty()) RegisterFailure("TrapListing", "Parsed", listing.problems);
  const char* const suite = blocked ? "BlockedFaultSignals" : "Traps";
  const auto named = std::find_if(listing.scenarios.begin(), listing.scenarios.end(),
                                  [&](const Scenario& s) { return s.name == only; });
  if (only.empty()) {
    for (const Scenario& s : listing.scenarios) {
      RegisterScenario("Traps", s, s.Has("needs-signal-mask"));
      if (s.Has("blocked-signals")) RegisterScenario("BlockedFaultSignals", s, true);
    }
  } else if (named == listing.scenarios.end()) {
    RegisterFailure(suite, only, "the probe lists no scenario " + only);
  } else if (blocked && !named->Has("blocked-signals")) {
    RegisterFailure(suite, only, "the probe no longer lists " + only + " as blocked-signals");
  } else {
    RegisterScenario(suite, *named, blocked || named->Has("needs-signal-mask"));
  }
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const bool blocked = argc > 1 && std::strcmp(argv[1], "--blocked") == 0;
  const int named = blocked ? 2 : 1;
  if (argc > named + 1) {
    fprintf(stderr, "usage: %s [GoogleTest flags] [--blocked SCENARIO | SCENARIO]\n", argv[0]);
    return 2;
  }
  RegisterScenarios(argc > named ? argv[named] : "", blocked);
  return RUN_ALL_TESTS();
}
