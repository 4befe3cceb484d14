// SPDX-License-Identifier: MIT
// The operating-system layer on Linux.  Standard output is file descriptor
// 1, standard error 2; the error number is errno.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "../os.h"

namespace {

thread_local uint32_t LastError = 0;

// Waits until a non-blocking descriptor takes bytes again; false, with the
// reason in LastError, when it never will.
bool WaitUntilWritable(int fd) {
  pollfd descriptor = {fd, POLLOUT, 0};
  for (;;) {
    if (poll(&descriptor, 1, -1) >= 0) return true;
    if (errno != EINTR) {
      LastError = uint32_t(errno);
      return false;
    }
  }
}

}  // namespace

bool OsPrepareProcess() {
  // A reader that has gone, or a file grown past its size limit, must show
  // as a failed write (EPIPE, EFBIG), not end the process with a signal
  // before the buffered text and the report are out.
  return signal(SIGPIPE, SIG_IGN) != SIG_ERR &&
         signal(SIGXFSZ, SIG_IGN) != SIG_ERR;
}

OsHandle OsGetStdOutput() {
  const int flags = fcntl(STDOUT_FILENO, F_GETFL);
  if (flags == -1) return OsInvalidHandle;  // closed
  const int access = flags & O_ACCMODE;
  if (access != O_WRONLY && access != O_RDWR) return OsInvalidHandle;
  return STDOUT_FILENO;
}

OsHandle OsGetStdError() { return STDERR_FILENO; }

uint32_t OsGetFileType(OsHandle handle) {
  struct stat status;
  if (fstat(int(handle), &status) != 0) return OsFileTypeUnknown;
  if (S_ISCHR(status.st_mode)) return OsFileTypeChar;
  if (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode))
    return OsFileTypePipe;
  return OsFileTypeDisk;
}

bool OsWrite(OsHandle handle, const void* bytes, uint32_t count) {
  // One request to the caller.  A partial write is completed here rather
  // than losing its tail, an interrupted one is retried, and on a
  // descriptor a parent left non-blocking a full pipe is waited for.
  const char* next = static_cast<const char*>(bytes);
  while (count > 0) {
    const ssize_t written = write(int(handle), next, count);
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) {
        LastError = uint32_t(errno);
        return false;
      }
      if (!WaitUntilWritable(int(handle))) return false;
      continue;
    }
    if (written == 0) {
      // No progress for a nonzero count would repeat for ever.
      LastError = EIO;
      return false;
    }
    next += written;
    count -= uint32_t(written);
  }
  return true;
}

void OsCloseHandle(OsHandle handle) { close(int(handle)); }

bool OsCloseStdOutput() {
  // The system call itself: a C library may turn EINTR into success (musl
  // does), and an interrupted close may have lost data too.  No retry:
  // Linux releases the descriptor even when close fails.
  if (syscall(SYS_close, STDOUT_FILENO) == 0) return true;
  LastError = uint32_t(errno);
  return false;
}

uint32_t OsLastError() { return LastError; }

void OsShowMessage(const char* text, const char* caption) {
  // No message boxes here: the nearest thing is standard error.
  const char separator[] = ": ";
  OsWrite(STDERR_FILENO, caption, uint32_t(strlen(caption)));
  OsWrite(STDERR_FILENO, separator, sizeof separator - 1);
  OsWrite(STDERR_FILENO, text, uint32_t(strlen(text)));
  OsWrite(STDERR_FILENO, "\n", 1);
}

int32_t OsGetKeyboardType(int32_t) { return 0; }

bool OsReadMachineRegistryValue(const char*, const char*, uint32_t*) {
  return false;
}

void OsExitProcess(uint32_t status) { _exit(int(status)); }
