// SPDX-License-Identifier: MIT
// The reset between runs (loaded_state.h): a run after it behaves as the
// first run of a process does, whatever ran before it.
// The runs leave behind what each piece of state can hold: a failure and
// its termination, a console flag, a control word changed by the mask
// override, a stream left open with a partial line or a failed write, blocks
// still held and a clean-up still linked.  A piece of state that the reset
// misses (a new global outside the frame's record, say) makes some run
// behave otherwise after one of these.
#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <sstream>
#include <string>

#include "contract.h"
#include "fake_os.h"
#include "platform/exception_codes.h"
#include "report/run_sweep.h"
#include "report/std_out_text.h"
#include "report_pattern.h"
#include "runtime/cleanup_chain.h"
#include "runtime/exceptions.h"
#include "runtime/memory_manager.h"
#include "runtime/runtime.h"
#include "table_fixture.h"

namespace {

// What a run's body saw beside what the fake recorded.
struct Seen {
  uint16_t controlWord = 0;  // the word the run loads, after StartRuntime
  uintptr_t firstBlock = 0;  // the address of its first block
  int cleanupsRun = 0;
};
Seen Now;

// Counts its runs.  A chain that loops back (a record linked twice, the
// second time over its own leftover link) is cut after a few, its count
// already wrong.
void CountRun(CleanupRecord*) {
  if (++Now.cleanupsRun > 3) DropActiveCleanups();
}
// One record for the run that leaves one linked, another for the run whose
// fault runs the chain: neither is ever linked behind itself by a clean
// state.
CleanupRecord LeftLinked = {nullptr, CountRun};
CleanupRecord RunByTheFault = {nullptr, CountRun};

// All that a run showed: what the fake recorded and what its body saw.
struct Shown {
  uint32_t status;
  std::string written;
  std::string errorOutput;
  size_t requests;
  int handleQueries;
  int requestsBeforeClose;
  size_t registryReads;
  Seen seen;

  std::string Text() const {
    std::ostringstream text;
    text << "status " << status << "\nwritten [" << written << "]\nrequests " << requests
         << "\nstandard error [" << errorOutput << "]\nhandle queries " << handleQueries
         << "\nrequests before the close " << requestsBeforeClose << "\nregistry reads "
         << registryReads << "\ncontrol word " << seen.controlWord << "\nfirst block "
         << std::hex << seen.firstBlock << std::dec << "\nclean-ups run " << seen.cleanupsRun;
    return text.str();
  }
};

// The text ends with the report of runtime error `number`.
bool EndsWithReport(const std::string& text, int number) {
  return std::regex_search(text, std::regex(std::string(ReportPattern(number).text) + "$"));
}

struct Scenario {
  const char* name;
  void (*arrange)(FakeOs& fake);
  void (*body)();
  // What the program documents for the run in a process as loaded.
  bool (*documented)(const Shown& shown);
};

void NoArrangement(FakeOs&) {}

const Scenario Scenarios[] = {
    {"the table", NoArrangement, MainBlock,
     [](const Shown& s) { return s.status == 0 && s.written == TableFixture(); }},
    {"the table's first write fails",
     [](FakeOs& f) { f.failingRequests = {{0, 28}}; }, MainBlock,
     [](const Shown& s) { return s.status == 28 && EndsWithReport(s.written, 28); }},
    {"a failure before the main block sets the console flag", NoArrangement,
     [] {
       StartRuntime();
       EndWithRuntimeError(contract::OutOfMemoryError, 0x1234);
     },
     // The report in a message, not on standard output.
     [](const Shown& s) {
       return s.status == contract::OutOfMemoryError && s.requests == 0 &&
              s.errorOutput.empty();
     }},
    {"a start under the mask override",
     [](FakeOs& f) {
       f.keyboardType = 7;
       f.keyboardSubtype = 0x0D00;
       f.registryValue = 0x3F;
     },
     [] {
       StartRuntime();
       Now.controlWord = Frame.DefaultControlWord;
       EndProgram();
     },
     // The six mask bits from the value, the rest from the program's word.
     [](const Shown& s) {
       return s.status == 0 && s.registryReads == 1 &&
              s.seen.controlWord == ((contract::ProgramControlWord & 0xFFC0) | 0x3F);
     }},
    {"a plain start", NoArrangement,
     [] {
       StartRuntime();
       Now.controlWord = Frame.DefaultControlWord;
       EndProgram();
     },
     [](const Shown& s) {
       return s.status == 0 && s.registryReads == 0 &&
              s.seen.controlWord == contract::ProgramControlWord;
     }},
    {"a fault as standard output closes",
     [](FakeOs& f) { f.faultAfterClose = true; },
     [] {
       Frame.ConsoleFlag = true;
       PutBytes("line\r\n", 6);
       EndProgram();
     },
     [](const Shown& s) {
       return s.status == contract::AccessViolationError && s.written == "line\r\n" &&
              EndsWithReport(s.errorOutput, contract::AccessViolationError);
     }},
    {"a run abandoned with a block, a clean-up and a partial line", NoArrangement,
     [] {
       Now.firstBlock = reinterpret_cast<uintptr_t>(RequestBlock(64));
       PushCleanup(&LeftLinked);
       PutBytes("partial", 7);
     },
     [](const Shown& s) { return s.status == 0 && s.requests == 0 && s.seen.firstBlock != 0; }},
    {"a fault that runs the clean-ups", NoArrangement,
     [] {
       Frame.ConsoleFlag = true;
       Now.firstBlock = reinterpret_cast<uintptr_t>(RequestBlock(64));
       PushCleanup(&RunByTheFault);
       OuterExceptionHandler({StatusAccessViolation, FaultAddress, false});
     },
     [](const Shown& s) {
       return s.status == contract::AccessViolationError && s.seen.cleanupsRun == 1 &&
              EndsWithReport(s.written, contract::AccessViolationError);
     }},
};

// Resets, runs the scenario, and returns all that the run showed.
Shown RunAfterReset(const Scenario& s) {
  FakeOs fake;
  s.arrange(fake);
  ResetProcess(fake);
  Now = Seen();
  const uint32_t status = RunUntilExit(s.body);
  return {status,       Fake.Written(),          Fake.errorOutput,
          Fake.requests.size(), Fake.handleQueries, Fake.requestsBeforeClose,
          Fake.registryReads.size(), Now};
}

// Each run after the reset behaves as documented for the first run of a
// process, and all that it shows is the same after every other run.
TEST(LoadedState, RunAfterTheResetBehavesAsTheFirst) {
  for (const Scenario& after : Scenarios) {
    SCOPED_TRACE(after.name);
    const Shown first = RunAfterReset(after);
    EXPECT_TRUE(after.documented(first)) << first.Text();
    for (const Scenario& before : Scenarios) {
      SCOPED_TRACE(std::string("after ") + before.name);
      RunAfterReset(before);
      EXPECT_EQ(RunAfterReset(after).Text(), first.Text());
    }
  }
}

// Each run does leave behind the state it is there for, so that the test
// above meets every piece of it changed.
TEST(LoadedState, RunsLeaveTheirStateBehind) {
  const struct {
    int scenario;
    bool (*left)();
  } cases[] = {
      {0, [] { return Frame.ConsoleFlag && Frame.Termination.stepsBegun > 0; }},
      {1, [] { return IoErrorCode == 28 && Frame.ExitStatus == 28; }},
      {2, [] { return !Frame.ConsoleFlag && Frame.ErrorLocation == 0x1234; }},
      {3, [] { return Frame.DefaultControlWord == 0x133F; }},
      {5, [] { return Frame.Termination.report == ReportHandedOver; }},
      {6,
       [] {
         return IsOpenForOutput() && Frame.InnermostCleanup == &LeftLinked &&
                Frame.LiveBlocks == 1;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Scenarios[c.scenario].name);
    RunAfterReset(Scenarios[c.scenario]);
    EXPECT_TRUE(c.left());
  }
}

}  // namespace
