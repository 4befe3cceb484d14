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

int32_t ExitStatus = 0;
uintptr_t ErrorLocation = 0;
TerminationState Termination = NotTerminating;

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

  uint32_t number = uint32_t(ExitStatus);  // at most 255
  int32_t position = NumberEnd;
  do {
    report.text[--position] = char('0' + number % 10);  // positions from 1
    number /= 10;
  } while (number != 0);

  // The field holds 32 bits: a wider address shows its low half.
  static const char HexDigits[] = "0123456789ABCDEF";
  uint32_t location = uint32_t(ErrorLocation);
  for (int32_t i = 0; i < LocationDigits && location != 0; ++i) {
    report.text[LocationEnd - 1 - i] = HexDigits[location % 16];
    location /= 16;
  }
  return report;
}

void ReportOnStdError(const ReportLine& report) {
  OsWrite(OsGetStdError(), report.text, ReportLength + LineEndLength);
}

// The text still buffered, then the report, on standard output; false when
// either of the report's writes fails.
bool ReportOnStdOutput(const ReportLine& report) {
  Termination.reportingOnStdOutput = true;
  // Table text still buffered stands before the report.
  if (IsOpenForOutput()) WriteOut();
  const OsHandle output = OsGetStdOutput();
  const bool reportWritten = OsWrite(output, report.text, ReportLength);
  const bool lineEndWritten =
      OsWrite(output, report.text + ReportLength, LineEndLength);
  Termination.reportingOnStdOutput = false;
  return reportWritten && lineEndWritten;
}

// The report of the error that waits, if one does: on standard output while
// it takes reports, else on standard error, handed over there once whatever
// becomes of that write.
void ReportPendingError() {
  if (ErrorLocation == 0) return;
  ReportLine report = FilledReport();
  if (!ConsoleFlag) {
    ErrorLocation = 0;
    report.text[ReportLength] = '\0';
    OsShowMessage(report.text, "Error");
    return;
  }
  if (Termination.stdOutputTakesReports && ReportOnStdOutput(report)) {
    ErrorLocation = 0;
    return;
  }
  // When standard output is what failed, the report would be lost there:
  // the same line goes to standard error once, its result ignored.
  Termination.stdOutputTakesReports = false;
  ErrorLocation = 0;
  ReportOnStdError(report);
}

// Finalization: the stream hands out what it still holds.  Should that
// fail when nothing else has, the run fails like any output failure (a
// short file must not end with status 0), located at the instruction after
// this routine's call, as CheckIoError's failure is after its own.
[[gnu::noinline]] void FinalHandOver() {
  CloseOutput();
  if (ExitStatus == 0 && IoErrorCode != 0) {
    ExitStatus = IoRuntimeError(IoErrorCode);
    ErrorLocation = CallerAddress();
  }
}

// The last output action of a clean run: standard output is closed, so that
// an error the system reports only at close still fails the run, with its
// error number as for a failed write.  A run that failed already keeps its
// failure and its one report.  Nothing may go to standard output once its
// close has begun, so a report from here on (of the close, or of a fault
// inside it) goes to standard error alone.
[[gnu::noinline]] void CloseStdOutput() {
  if (ExitStatus != 0 || !IsOpenForOutput()) return;
  Termination.stdOutputTakesReports = false;
  if (OsCloseStdOutput()) return;
  ExitStatus = IoRuntimeError(int32_t(OsLastError()));
  ErrorLocation = CallerAddress();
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
  if (Termination.stepsBegun > 0) {
    // A failure inside the sequence (a fault signal: nothing else ends the
    // run here), which has abandoned the step it interrupted.  A report
    // interrupted on standard output may not have got out: it goes to
    // standard error.  Then the report that waits: that one, or the
    // failure's own when the run was clean so far.
    if (Termination.reportingOnStdOutput) {
      Termination.reportingOnStdOutput = false;
      Termination.stdOutputTakesReports = false;
    }
    ReportPendingError();
  }
  // The routines' frames are abandoned from here: no clean-up runs, not
  // even for a fault inside the sequence.
  DropActiveCleanups();
  while (Termination.stepsBegun < TerminationStepCount)
    TerminationSteps[Termination.stepsBegun++]();
  // From here a fault takes the system's default course.
  OsUnregisterOuterHandler();
  OsExitProcess(uint32_t(ExitStatus));
}

void EndWithRuntimeError(uint8_t number, uintptr_t location) {
  // The first failure's status and report stand: a later one, inside the
  // sequence (the only place that sets a status), is taken only by a run
  // that was clean so far.
  if (ExitStatus == 0) {
    ErrorLocation = location;
    ExitStatus = number;
  }
  EndProgram();
}
