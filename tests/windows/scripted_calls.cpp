// SPDX-License-Identifier: MIT
// The Windows layer's system calls answered as a script says: the test
// build diffsweep_scripted links this in place of diffsweep_system_calls.
// The script is the environment variable DIFFSWEEP_CALL_SCRIPT: answers
// separated by ';', each of words separated by blanks, STREAM being out or
// err (the handle that GetStdHandle last gave for it):
//
//   GetStdHandle STREAM null | invalid | stale   (a handle of no object)
//   GetFileType STREAM type TYPE
//   WriteFile STREAM [at N | from N] ANSWER      (the stream's Nth call, or
//                                                  every call from the Nth)
//       accept BYTES  at most BYTES handed to the system, that many reported
//       fail CODE     nothing written, the call fails with CODE
//       none          nothing written, success with 0 bytes
//       over BYTES    all handed to the system, BYTES more reported
//   RegOpenKeyExA open | fail CODE                (open: the script's key)
//   RegQueryValueExA value TYPE HEX | fail CODE | raise CODE
//       value: the value's type and data (HEX, two digits a byte; "-" for
//       none) as the system hands them over: the data when it fits the
//       buffer, else ERROR_MORE_DATA with the buffer holding the data's
//       leading bytes; raise: RaiseException with CODE
//
// The first answer that fits a call is taken; a call that none fits goes to
// the system, and so does the close of a key the system opened.  Every call
// is recorded, one line "CALL ARGUMENTS -> ANSWER" each, in the file that
// DIFFSWEEP_CALL_RECORD names.  A script that does not parse ends the run
// with status 2 and the reason on standard error.
#include <windows.h>

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/windows/system_calls_windows.h"

namespace {

constexpr char ScriptVariable[] = "DIFFSWEEP_CALL_SCRIPT";
constexpr char RecordVariable[] = "DIFFSWEEP_CALL_RECORD";

enum Stream { Out, Err, Streams, NoStream = Streams };
constexpr const char* StreamNames[Streams] = {"out", "err"};

// The key that the script opens, and the stale handle: values that no
// object of the process has.
const HKEY ScriptKey = reinterpret_cast<HKEY>(uintptr_t(0x5C0FFEE0));
const HANDLE StaleHandle = reinterpret_cast<HANDLE>(uintptr_t(0x0BAD0BA0));

// The calls an answer may name, whether it names a stream, and the
// answers each takes with their count of arguments.
struct Form {
  const char* call;
  bool stream;
  const char* answer;
  int arguments;
};
constexpr Form Forms[] = {
    {"GetStdHandle", true, "null", 0},     {"GetStdHandle", true, "invalid", 0},
    {"GetStdHandle", true, "stale", 0},    {"GetFileType", true, "type", 1},
    {"WriteFile", true, "accept", 1},      {"WriteFile", true, "fail", 1},
    {"WriteFile", true, "none", 0},        {"WriteFile", true, "over", 1},
    {"RegOpenKeyExA", false, "open", 0},   {"RegOpenKeyExA", false, "fail", 1},
    {"RegQueryValueExA", false, "value", 2}, {"RegQueryValueExA", false, "fail", 1},
    {"RegQueryValueExA", false, "raise", 1},
};

constexpr int MaxArguments = 2;
struct Answer {
  const char* call;
  Stream stream;
  char when;      // 0: every call; 'a': the Nth only; 'f': from the Nth on
  DWORD nth;
  const char* answer;
  const char* argument[MaxArguments];
};

struct Script {
  bool loaded;
  char text[2048];
  Answer answers[32];
  int count;
  HANDLE record;
  HANDLE given[Streams];   // what GetStdHandle last gave for each stream
  DWORD writes[Streams];   // WriteFile calls on each stream so far
};
Script TheScript = {};

[[noreturn]] void Refuse(const char* what, const char* detail) {
  char line[512];
  const int length = snprintf(line, sizeof line, "scripted calls: %s: %s\r\n", what, detail);
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), line, DWORD(length), &written, nullptr);
  ExitProcess(2);
}

DWORD Number(const char* word, int base = 0) {
  char* end = nullptr;
  const unsigned long value = strtoul(word, &end, base);
  if (end == word || *end != '\0') Refuse("not a number", word);
  return DWORD(value);
}

DWORD Smaller(DWORD a, DWORD b) { return a < b ? a : b; }

// The words of one answer, checked against Forms.
Answer Parsed(char* text) {
  const char* words[8] = {};
  int count = 0;
  for (char* word = strtok(text, " "); word != nullptr; word = strtok(nullptr, " ")) {
    if (count == 8) Refuse("too many words in an answer", words[0]);
    words[count++] = word;
  }
  if (count == 0) Refuse("an empty answer", TheScript.text);
  Answer answer = {};
  answer.call = words[0];
  answer.stream = NoStream;
  int next = 1;
  const Form* form = nullptr;
  for (const Form& f : Forms)
    if (strcmp(f.call, answer.call) == 0) form = &f;
  if (form == nullptr) Refuse("no such call", answer.call);
  if (form->stream) {
    if (next == count) Refuse("no stream", answer.call);
    for (int s = 0; s < Streams; ++s)
      if (strcmp(words[next], StreamNames[s]) == 0) answer.stream = Stream(s);
    if (answer.stream == NoStream) Refuse("no such stream", words[next]);
    ++next;
  }
  if (strcmp(answer.call, "WriteFile") == 0 && next + 1 < count &&
      (strcmp(words[next], "at") == 0 || strcmp(words[next], "from") == 0)) {
    answer.when = words[next][0];
    answer.nth = Number(words[next + 1]);
    next += 2;
  }
  if (next == count) Refuse("no answer", answer.call);
  answer.answer = words[next++];
  form = nullptr;
  for (const Form& f : Forms)
    if (strcmp(f.call, answer.call) == 0 && strcmp(f.answer, answer.answer) == 0) form = &f;
  if (form == nullptr) Refuse("no such answer", answer.answer);
  if (count - next != form->arguments) Refuse("wrong count of arguments", answer.answer);
  for (int i = 0; i < form->arguments; ++i) answer.argument[i] = words[next + i];
  return answer;
}

Script& Loaded() {
  Script& s = TheScript;
  if (s.loaded) return s;
  s.loaded = true;
  const DWORD length = GetEnvironmentVariableA(ScriptVariable, s.text, sizeof s.text);
  if (length >= sizeof s.text) Refuse("the script is too long", ScriptVariable);
  char* rest = s.text;
  // Split into answers first: Parsed splits each into words in turn.
  char* texts[sizeof s.answers / sizeof s.answers[0]];
  int count = 0;
  while (rest != nullptr && *rest != '\0') {
    char* end = strchr(rest, ';');
    if (end != nullptr) *end++ = '\0';
    if (strspn(rest, " ") != strlen(rest)) {
      if (count == int(sizeof texts / sizeof texts[0])) Refuse("too many answers", rest);
      texts[count++] = rest;
    }
    rest = end;
  }
  for (int i = 0; i < count; ++i) s.answers[i] = Parsed(texts[i]);
  s.count = count;
  char path[MAX_PATH];
  const DWORD pathLength = GetEnvironmentVariableA(RecordVariable, path, sizeof path);
  if (pathLength == 0 || pathLength >= sizeof path) Refuse("no record file", RecordVariable);
  s.record = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (s.record == INVALID_HANDLE_VALUE) Refuse("the record file cannot be made", path);
  return s;
}

// A line of the record; the system's last error stays as it was.
[[gnu::format(printf, 1, 2)]] void Record(const char* format, ...) {
  const DWORD error = GetLastError();
  char line[512];
  va_list arguments;
  va_start(arguments, format);
  int length = vsnprintf(line, sizeof line - 1, format, arguments);
  va_end(arguments);
  if (length < 0 || length > int(sizeof line) - 2) length = int(sizeof line) - 2;
  line[length++] = '\n';
  DWORD written = 0;
  WriteFile(Loaded().record, line, DWORD(length), &written, nullptr);
  SetLastError(error);
}

// The first answer for `call` (on `stream`, at its `nth` call) or null.
const Answer* Find(const char* call, Stream stream = NoStream, DWORD nth = 0) {
  const Script& s = Loaded();
  for (int i = 0; i < s.count; ++i) {
    const Answer& a = s.answers[i];
    if (strcmp(a.call, call) != 0 || a.stream != stream) continue;
    if ((a.when == 'a' && nth != a.nth) || (a.when == 'f' && nth < a.nth)) continue;
    return &a;
  }
  return nullptr;
}

bool Is(const Answer* answer, const char* name) {
  return answer != nullptr && strcmp(answer->answer, name) == 0;
}

// A handle as the record names it: its stream, else its value.
struct HandleName {
  char text[16];
};

Stream StreamOf(HANDLE handle) {
  const Script& s = Loaded();
  for (int i = 0; i < Streams; ++i)
    if (handle == s.given[i] && handle != nullptr && handle != INVALID_HANDLE_VALUE)
      return Stream(i);
  return NoStream;
}

HandleName NameOf(HANDLE handle) {
  HandleName name;
  const Stream stream = StreamOf(handle);
  if (stream != NoStream)
    snprintf(name.text, sizeof name.text, "%s", StreamNames[stream]);
  else
    snprintf(name.text, sizeof name.text, "%08lX", static_cast<unsigned long>(uintptr_t(handle)));
  return name;
}

const char* KeyName(HKEY key, char (&text)[16]) {
  if (key == ScriptKey) return "key";
  snprintf(text, sizeof text, "%08lX", static_cast<unsigned long>(uintptr_t(key)));
  return text;
}

}  // namespace

HANDLE WinGetStdHandle(DWORD which) {
  const Stream stream = which == STD_ERROR_HANDLE ? Err : Out;
  const Answer* answer = Find("GetStdHandle", stream);
  HANDLE handle = GetStdHandle(which);
  if (Is(answer, "null"))
    handle = nullptr;
  else if (Is(answer, "invalid"))
    handle = INVALID_HANDLE_VALUE;
  else if (Is(answer, "stale"))
    handle = StaleHandle;
  Loaded().given[stream] = handle;
  Record("GetStdHandle %s -> %08lX", StreamNames[stream],
         static_cast<unsigned long>(uintptr_t(handle)));
  return handle;
}

DWORD WinGetFileType(HANDLE file) {
  const Stream stream = StreamOf(file);
  const Answer* answer = stream != NoStream ? Find("GetFileType", stream) : nullptr;
  const DWORD type = answer != nullptr ? Number(answer->argument[0]) : GetFileType(file);
  Record("GetFileType %s -> %lu", NameOf(file).text, type);
  return type;
}

BOOL WinWriteFile(HANDLE file, const void* bytes, DWORD count, DWORD* written) {
  const Stream stream = StreamOf(file);
  const DWORD nth = stream != NoStream ? ++Loaded().writes[stream] : 0;
  const Answer* answer = stream != NoStream ? Find("WriteFile", stream, nth) : nullptr;
  BOOL done = FALSE;
  DWORD error = 0;
  if (Is(answer, "fail")) {
    error = Number(answer->argument[0]);
  } else if (Is(answer, "none")) {
    done = TRUE;
    *written = 0;
  } else {
    const DWORD asked =
        Is(answer, "accept") ? Smaller(count, Number(answer->argument[0])) : count;
    done = WriteFile(file, bytes, asked, written, nullptr);
    if (!done) error = GetLastError();
    if (done && Is(answer, "over")) *written += Number(answer->argument[0]);
  }
  if (done)
    Record("WriteFile %s %lu -> %lu", NameOf(file).text, count, *written);
  else
    Record("WriteFile %s %lu -> fail %lu", NameOf(file).text, count, error);
  if (!done) SetLastError(error);
  return done;
}

BOOL WinCloseHandle(HANDLE handle) {
  const HandleName name = NameOf(handle);
  const BOOL closed = CloseHandle(handle);
  Record("CloseHandle %s -> %d", name.text, closed);
  return closed;
}

LONG WinRegOpenKeyExA(HKEY root, const char* path, DWORD options, REGSAM access,
                      HKEY* key) {
  const Answer* answer = Find("RegOpenKeyExA");
  LONG result;
  if (Is(answer, "open")) {
    *key = ScriptKey;
    result = ERROR_SUCCESS;
  } else if (Is(answer, "fail")) {
    result = LONG(Number(answer->argument[0]));
  } else {
    result = RegOpenKeyExA(root, path, options, access, key);
  }
  char text[16];
  Record("RegOpenKeyExA %08lX %s %lu %lu -> %ld %s",
         static_cast<unsigned long>(uintptr_t(root)), path, options,
         static_cast<unsigned long>(access), result,
         result == ERROR_SUCCESS ? KeyName(*key, text) : "-");
  return result;
}

LONG WinRegQueryValueExA(HKEY key, const char* name, DWORD* reserved, DWORD* type,
                         BYTE* data, DWORD* size) {
  const Answer* answer = key == ScriptKey ? Find("RegQueryValueExA") : nullptr;
  char text[16];
  const DWORD room = size != nullptr ? *size : 0;
  const char* typeAsked = type != nullptr ? "asked" : "none";
  if (Is(answer, "raise")) {
    Record("RegQueryValueExA %s %s type:%s size:%lu -> raise %s", KeyName(key, text), name,
           typeAsked, room, answer->argument[0]);
    RaiseException(Number(answer->argument[0]), 0, 0, nullptr);
  }
  LONG result;
  if (Is(answer, "fail")) {
    result = LONG(Number(answer->argument[0]));
  } else if (Is(answer, "value")) {
    BYTE value[64];
    DWORD length = 0;
    const char* hex = answer->argument[1];
    for (; strcmp(hex, "-") != 0 && hex[0] != '\0'; hex += 2) {
      if (hex[1] == '\0' || length == sizeof value) Refuse("bad data", answer->argument[1]);
      const char pair[3] = {hex[0], hex[1], '\0'};
      value[length++] = BYTE(Number(pair, 16));
    }
    memcpy(data, value, Smaller(length, room));
    if (type != nullptr) *type = Number(answer->argument[0]);
    *size = length;
    result = length <= room ? ERROR_SUCCESS : ERROR_MORE_DATA;
  } else {
    result = RegQueryValueExA(key, name, reserved, type, data, size);
  }
  Record("RegQueryValueExA %s %s type:%s size:%lu -> %ld size:%lu", KeyName(key, text), name,
         typeAsked, room, result, size != nullptr ? *size : 0);
  return result;
}

LONG WinRegCloseKey(HKEY key) {
  const LONG result = key == ScriptKey ? ERROR_SUCCESS : RegCloseKey(key);
  char text[16];
  Record("RegCloseKey %s -> %ld", KeyName(key, text), result);
  return result;
}
