#include <gtest/gtest.h>

#include <iterator>
#include <regex>
#include <string>

#include "child_process.h"
#include "table_fixture.h"

namespace {

ChildResult Probe(const std::string& scenario) {
  return RunChild({DIFFSWEEP_TRAP_PROBE, scenario});
}

std::string Report(int number) {
  char text[32];
  std::snprintf(text, sizeof text, "Runtime error %3d at ", number);
  return text;
}

struct TrapCase {
  const char* scenario;
  int number;
  std::string before;  // what the stream held ahead of the report
};

TEST(Traps, EndWithTheirRuntimeErrorAfterTheBufferedText) {
  const std::string line = "complete line\r\n";
  const TrapCase cases[] = {
      // The central schemes sample f before their final 0/0.
      {"central2-h-zero", 207, line + "f f "},
      {"central4-h-zero", 207, line + "f f f f "},
      {"central8-h-zero", 207, line + "f f f f f f f f "},
      // exp(inf) meets inf - inf in the first call of f.
      {"central8-h-infinite", 207, line + "f "},
      {"central2-overflowing-point", 205, line},
      // GaussDiff traps before any sample exists.
      {"gauss-h-zero", 207, line},
      {"gauss-h-infinite", 207, line},
      {"gauss-h-nan", 207, line},
      {"gauss-eps-zero", 200, line},
      {"gauss-eps-negative-zero", 200, line},
      {"gauss-eps-infinite", 200, line},
      {"gauss-eps-negative-infinite", 200, line},
      {"gauss-eps-negative", 207, line},
      {"gauss-eps-above-one", 207, line},
      {"gauss-eps-nan", 207, line},
      {"exp-infinite", 207, line},
      {"exp-negative-infinite", 207, line},
      {"exp-overflow", 205, line},
      {"test-function-overflow", 205, line},
      {"round-nan", 207, line},
      {"round-out-of-range", 207, line},
      {"segmentation-fault", 216, line},
      {"illegal-instruction", 255, line},
      {"stack-overflow", 202, line},
  };
  for (const TrapCase& c : cases) {
    SCOPED_TRACE(c.scenario);
    const ChildResult result = Probe(c.scenario);
    ASSERT_TRUE(result.exited) << "signal " << result.signal;
    EXPECT_EQ(result.exitStatus, c.number);
    EXPECT_EQ(result.err, "");
    const std::string expected = c.before + Report(c.number);
    ASSERT_EQ(result.out.substr(0, expected.size()), expected);
    // The location ends the report, and nothing follows it.
    EXPECT_TRUE(std::regex_match(result.out.substr(expected.size()),
                                 std::regex("[0-9A-F]{8}\r\n")))
        << result.out;
  }
}

TEST(Traps, QuietNaNIsNoTrap) {
  const ChildResult result = Probe("central-quiet-nan");
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out, "complete line\r\nf f f f f f f f after\r\n");
}

TEST(Traps, ArraysAreReleasedBeforeTheReport) {
  // f traps on its fifth call, after both arrays exist.
  const ChildResult result = Probe("gauss-trap-in-function");
  EXPECT_EQ(result.exitStatus, 200);
  EXPECT_TRUE(std::regex_match(
      result.out,
      std::regex("\\[request\\]\\[request\\]\\[release\\]\\[release\\]"
                 "complete line\r\nf f f f f Runtime error 200 at [0-9A-F]{8}\r\n")))
      << result.out;
}

TEST(Traps, FailedMemoryRequestEndsAtOnceWithoutCleanUp) {
  // The first array stays unreleased: the process ends without unwinding.
  const ChildResult result = Probe("gauss-second-request-fails");
  EXPECT_EQ(result.exitStatus, 203);
  EXPECT_TRUE(std::regex_match(
      result.out, std::regex("\\[request\\]complete line\r\n"
                             "Runtime error 203 at [0-9A-F]{8}\r\n")))
      << result.out;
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
  EXPECT_EQ(result.exitStatus, 207);
  EXPECT_TRUE(std::regex_match(result.out,
                               std::regex("Runtime error 207 at [0-9A-F]{8}\r\n")))
      << result.out;
}

}  // namespace
