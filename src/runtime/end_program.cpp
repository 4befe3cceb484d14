// The one termination sequence, for a complete run and for a failure alike.
#include "../platform/os.h"
#include "../report/std_out_text.h"
#include "runtime.h"

int32_t ExitStatus = 0;
uintptr_t ErrorLocation = 0;
bool TerminationStarted = false;

namespace {

constexpr char ReportTemplate[] = "Runtime error     at 00000000";
constexpr int32_t ReportLength = sizeof ReportTemplate - 1;
constexpr int32_t NumberEnd = 17;    // last digit of the number, from 1
constexpr int32_t LocationEnd = 29;  // last hexadecimal digit, from 1
constexpr int32_t LocationDigits = 8;
static_assert(ReportLength == 29);

struct ReportLine {
  char text[ReportLength + 1];
};

// "Runtime error NNN at XXXXXXXX": the number right-aligned in three, the
// location in eight upper-case hexadecimal digits.
ReportLine FilledReport() {
  ReportLine report;
  for (int32_t i = 0; i <= ReportLength; ++i) report.text[i] = ReportTemplate[i];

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

void WriteErrorReport() {
  const ReportLine report = FilledReport();
  if (!ConsoleFlag) {
    OsShowMessage(report.text, "Error");
    return;
  }
  // Table text still buffered stands before the report.
  if (IsOpenForOutput()) WriteOut();
  static const char LineEnd[2] = {'\r', '\n'};
  const OsHandle handle = OsGetStdOutput();
  OsWrite(handle, report.text, ReportLength);
  OsWrite(handle, LineEnd, sizeof LineEnd);
}

}  // namespace

void EndProgram() {
  // A failure inside the sequence itself must not run it a second time.
  if (TerminationStarted) OsExitProcess(uint32_t(ExitStatus));
  TerminationStarted = true;

  if (ErrorLocation != 0) {
    WriteErrorReport();
    ErrorLocation = 0;
  }
  CloseOutput();
  OsUnregisterOuterHandler();
  OsExitProcess(uint32_t(ExitStatus));
}

void EndWithRuntimeError(uint8_t number, uintptr_t location) {
  ErrorLocation = location;
  ExitStatus = number;
  EndProgram();
}
