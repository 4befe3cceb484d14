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

// Calls in a row that may make no progress (interrupted, or told to wait)
// before a request is given up: a real one makes progress long before, and
// a descriptor that never does must not hold the run for ever.
constexpr int IdleCallLimit = 100;

bool Failed(int error) {
  LastError = uint32_t(error);
  return false;
}

// Whether an error only asks for the call again.
bool AsksForRetry(int error) {
  return error == EINTR || error == EAGAIN || error == EWOULDBLOCK;
}

// Waits until a non-blocking descriptor takes bytes again, counting its
// calls in `idleCalls`; false, with the reason in LastError, when it never
// will.  An answer without POLLOUT (an error or a hang-up condition, no
// descriptor ready) is the write's own failure.
bool WaitUntilWritable(int fd, int& idleCalls) {
  for (;;) {
    pollfd descriptor = {fd, POLLOUT, 0};
    if (poll(&descriptor, 1, -1) >= 0)
      return (descriptor.revents & POLLOUT) != 0 || Failed(EAGAIN);
    const int error = errno;
    if (!AsksForRetry(error) || ++idleCalls == IdleCallLimit) return Failed(error);
  }
}

}  // namespace

bool OsPrepareProcess() {
  // A reader that has gone, or a file grown past its size limit, must show
  // as a failed write (EPIPE, EFBIG), not end the process with a signal
  // before the buffered text and the report are out.  Should the system
  // refuse to ignore either, both are blocked instead, which keeps them
  // from ending the process as well: the refusal still ends the run, and
  // its report gets out.
  const bool pipeIgnored = signal(SIGPIPE, SIG_IGN) != SIG_ERR;
  const bool sizeIgnored = signal(SIGXFSZ, SIG_IGN) != SIG_ERR;
  if (pipeIgnored && sizeIgnored) return true;
  sigset_t both;
  sigemptyset(&both);
  sigaddset(&both, SIGPIPE);
  sigaddset(&both, SIGXFSZ);
  sigprocmask(SIG_BLOCK, &both, nullptr);
  return false;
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
  // descriptor a parent left non-blocking a full pipe is waited for; each
  // of these only up to IdleCallLimit calls in a row without progress.
  if (handle == OsInvalidHandle) return Failed(EBADF);
  const int fd = int(handle);
  const char* next = static_cast<const char*>(bytes);
  int idleCalls = 0;
  while (count > 0) {
    const ssize_t written = write(fd, next, count);
    if (written > 0 && size_t(written) <= count) {
      next += written;
      count -= uint32_t(written);
      idleCalls = 0;
      continue;
    }
    // Nothing for a nonzero count would repeat for ever, and more than was
    // asked would hand out the memory beyond the request: no sound system
    // answers either.
    if (written >= 0) return Failed(EIO);
    const int error = errno;
    if (!AsksForRetry(error) || ++idleCalls == IdleCallLimit) return Failed(error);
    if (error != EINTR && !WaitUntilWritable(fd, idleCalls)) return false;
  }
  return true;
}

void OsCloseHandle(OsHandle handle) { close(int(handle)); }

bool OsCloseStdOutput() {
  // The system call itself: a C library may turn EINTR into success (musl
  // does), and an interrupted close may have lost data too.  No retry:
  // Linux releases the descriptor even when close fails.
  return syscall(SYS_close, STDOUT_FILENO) == 0 || Failed(errno);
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
