// SPDX-License-Identifier: MIT
// The one termination sequence, for a complete run and for a failure alike.
#include "../platform/os.h"
// Termination hands out the stream, whose check in turn ends the run here:
// the one mutual reference of the two subsystems, by design.
#include "../report/std_out_text.h"
#include "cleanup_chain.h"
#include "error_report.h"
#include "memory_manager.h"
#include "runtime.h"
#include "runtime_errors.h"

namespace {

// The report's characters, then the line end.
struct ReportLine {
  char text[ReportLength + LineEndLength];
};

// "Runtime error NNN at XXXXXXXX": the number right-aligned in three, the
// location in eight upper-case hexadecimal digits.
ReportLine FilledReport() {
  ReportLine report;
  for (int32_t i = 0; i < ReportLength; ++i) report.text[i] = ReportTemplate[i];
  for (int32_t i = 0; i < LineEndLength; ++i) report.text[ReportLength + i] = LineEnd[i];

  uint32_t number = uint32_t(Frame.ExitStatus);  // at most 255
  int32_t position = NumberEnd;
  do {
    report.text[--position] = char('0' + number % 10);  // positions from 1
    number /= 10;
  } while (number != 0);

  // The field holds 32 bits: a wider address shows its low half.
  static const char HexDigits[] = "0123456789ABCDEF";
  uint32_t location = uint32_t(Frame.ErrorLocation);
  for (int32_t i = 0; i < LocationDigits && location != 0; ++i) {
    report.text[LocationEnd - 1 - i] = HexDigits[location % 16];
    location /= 16;
  }
  return report;
}

void ReportOnStdError(const ReportLine& report) {
  OsWrite(OsGetStdError(), report.text, ReportLength + LineEndLength);
}

// Puts the report in `stage` by one store, with nothing of the code before
// or after it moved across.
void EnterReportStage(ReportStage stage) {
  __atomic_signal_fence(__ATOMIC_SEQ_CST);
  Frame.Termination.report = stage;
  __atomic_signal_fence(__ATOMIC_SEQ_CST);
}

// Standard output takes no report from here on.
void RefuseReportsOnStdOutput() {
  __atomic_signal_fence(__ATOMIC_SEQ_CST);
  Frame.Termination.stdOutputTakesReports = false;
  __atomic_signal_fence(__ATOMIC_SEQ_CST);
}

// The text still buffered, then the report, on standard output; false when
// either of the report's writes fails.
bool ReportOnStdOutput(const ReportLine& report) {
  // Table text still buffered stands before the report.
  if (IsOpenForOutput()) WriteOut();
  const OsHandle output = OsGetStdOutput();
  const bool reportWritten = OsWrite(output, report.text, ReportLength);
  const bool lineEndWritten =
      OsWrite(output, report.text + ReportLength, LineEndLength);
  return reportWritten && lineEndWritten;
}

// The report of the failure, if one waits: on standard output while it
// takes reports, else on standard error, handed over there once whatever
// becomes of that write.
void ReportPendingError() {
  if (Frame.Termination.report != ReportDue) return;
  ReportLine report = FilledReport();
  if (!Frame.ConsoleFlag) {
    EnterReportStage(ReportHandedOver);
    report.text[ReportLength] = '\0';
    OsShowMessage(report.text, "Error");
    return;
  }
  if (Frame.Termination.stdOutputTakesReports) {
    EnterReportStage(ReportingOnStdOutput);
    // The one store that records it handed over also ends its stage in
    // progress: a fault signal before that store finds it in progress (and
    // standard error gets it too), one after it finds it done.
    if (ReportOnStdOutput(report)) {
      EnterReportStage(ReportHandedOver);
      return;
    }
    // When standard output is what failed, the report would be lost there.
    RefuseReportsOnStdOutput();
  }
  // The same line on standard error, its result ignored.
  EnterReportStage(ReportHandedOver);
  ReportOnStdError(report);
}

// Finalization: the stream hands out what it still holds.  Should that
// fail when nothing else has, the run fails like any output failure (a
// short file must not end with status 0), located at the instruction after
// this routine's call, as CheckIoError's failure is after its own.
[[gnu::noinline]] void FinalHandOver() {
  CloseOutput();
  if (IoErrorCode != 0) RecordFailure(IoRuntimeError(IoErrorCode), CallerAddress());
}

// The last output action of a clean run: standard output is closed, so that
// an error the system reports only at close still fails the run, with its
// error number as for a failed write.  A run that failed already keeps its
// failure and its one report.  Nothing may go to standard output once its
// close has begun, so a report from here on (of the close, or of a fault
// inside it) goes to standard error alone.
[[gnu::noinline]] void CloseStdOutput() {
  if (Frame.Termination.report != NoFailure || !IsOpenForOutput()) return;
  RefuseReportsOnStdOutput();
  if (OsCloseStdOutput()) return;
  RecordFailure(IoRuntimeError(int32_t(OsLastError())), CallerAddress());
  ReportPendingError();
}

// The sequence, in the order it runs.
void (*const TerminationSteps[])() = {
    ReportPendingError,  // before the final hand-over of the stream
    FinalHandOver,
    ReportPendingError,  // a failure of the hand-over itself
    CloseStdOutput,
    ReleaseAllBlocks,    // the memory the run-time holds
};
constexpr int32_t TerminationStepCount =
    int32_t(sizeof TerminationSteps / sizeof TerminationSteps[0]);

}  // namespace

void EndProgram() {
  if (Frame.Termination.stepsBegun > 0) {
    // A failure inside the sequence (a fault signal: nothing else ends the
    // run here), which has abandoned the step it interrupted.  A report
    // interrupted on standard output may not have got out: it goes to
    // standard error (refused there first: a fault in between finds the
    // report still in progress and does the same again).  Then the report
    // that waits: that one, or the fault's own when the run was clean so
    // far.
    if (Frame.Termination.report == ReportingOnStdOutput) {
      RefuseReportsOnStdOutput();
      EnterReportStage(ReportDue);
    }
    ReportPendingError();
  }
  // The routines' frames are abandoned from here: no clean-up runs, not
  // even for a fault inside the sequence.
  DropActiveCleanups();
  while (Frame.Termination.stepsBegun < TerminationStepCount) {
    // The step is begun before it runs: a fault inside it goes on with the
    // next.
    const int32_t step = Frame.Termination.stepsBegun;
    Frame.Termination.stepsBegun = step + 1;
    __atomic_signal_fence(__ATOMIC_SEQ_CST);
    TerminationSteps[step]();
  }
  // From here a fault takes the system's default course.
  OsUnregisterOuterHandler();
  OsExitProcess(uint32_t(Frame.ExitStatus));
}

bool RecordFailure(uint8_t number, uintptr_t location) {
  if (Frame.Termination.report != NoFailure) return false;
  // A fault signal before the commit finds the run clean and records its
  // own failure over these two; the code it interrupted never resumes.
  Frame.ExitStatus = number;
  Frame.ErrorLocation = location;
  EnterReportStage(ReportDue);
  return true;
}

void EndWithRuntimeError(uint8_t number, uintptr_t location) {
  // The first failure's status and report stand: a later one (inside a
  // clean-up or the sequence) is dropped.
  RecordFailure(number, location);
  EndProgram();
}
