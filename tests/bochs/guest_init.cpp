// SPDX-License-Identifier: MIT
// The first process of the emulated machine (the initramfs's /init): runs
// /program, the program under test, hands its standard output to the host
// through an emulated port, reports how it ended on the console, and
// powers the machine off.
//
// The kernel passes the words of its command line it does not know
// (no387, which it honours all the same), then those after "--": the
// first of these names the port that carries the program's standard
// output, the others are the program's arguments.  The port is the first
// word that names one:
//   serial    the second serial port, in raw mode: the program writes to a
//             character device, as on a terminal, and the line discipline
//             changes no byte (it would turn LF into CR LF, and so the
//             table's CR LF into CR CR LF);
//   parallel  the first parallel port, fed from a pipe: a serial line
//             carries at most 11,520 bytes per emulated second, which for
//             megabytes of output is minutes even at full speed, while the
//             emulator takes a parallel port's bytes as fast as they come.
// The console (the first serial port) then gets the line
//   "init: exit status N" or "init: killed by signal N",
// which the host side (bochs_machine.py) reads.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/io.h>
#include <sys/mount.h>
#include <sys/reboot.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr const char* ProgramPath = "/program";
constexpr const char* SerialPath = "/dev/ttyS1";
// The first parallel port's data and control registers.
constexpr unsigned short ParallelData = 0x378;
constexpr unsigned short ParallelControl = 0x37A;
// Control bits: printer selected, not in reset; strobe raised or not.
constexpr unsigned char ControlIdle = 0x0C;
constexpr unsigned char ControlStrobe = 0x0D;

// Messages go to standard error, the console also in the child between
// fork and exec, when standard output is already the port.
void Fail(const char* what) {
  fprintf(stderr, "init: %s: %s\n", what, strerror(errno));
}

// The child's standard output; -1 after a failure, reported.
int OpenRawSerial() {
  const int fd = open(SerialPath, O_WRONLY | O_NOCTTY);
  if (fd < 0) {
    Fail(SerialPath);
    return -1;
  }
  termios mode;
  if (tcgetattr(fd, &mode) != 0) {
    Fail("tcgetattr");
    close(fd);
    return -1;
  }
  cfmakeraw(&mode);
  cfsetspeed(&mode, B115200);
  if (tcsetattr(fd, TCSANOW, &mode) != 0) {
    Fail("tcsetattr");
    close(fd);
    return -1;
  }
  return fd;
}

// `arguments`: the program's, after its name, ended by a null pointer.
pid_t StartProgram(int output, char** arguments) {
  const pid_t child = fork();
  if (child == 0) {
    dup2(output, STDOUT_FILENO);
    close(output);
    arguments[-1] = const_cast<char*>(ProgramPath);
    execv(ProgramPath, arguments - 1);
    Fail(ProgramPath);
    _exit(127);
  }
  if (child < 0) Fail("fork");
  return child;
}

// Copies the pipe to the parallel port until the program closes it.  The
// emulator writes each byte out at the rising strobe and is never busy, so
// there is no handshake to wait for.
bool CopyToParallel(int input) {
  if (ioperm(ParallelData, 3, 1) != 0) {
    Fail("ioperm");
    return false;
  }
  outb(ControlIdle, ParallelControl);
  static unsigned char buffer[1 << 16];
  for (;;) {
    const ssize_t got = read(input, buffer, sizeof buffer);
    if (got == 0) return true;
    if (got < 0) {
      if (errno == EINTR) continue;
      Fail("read");
      return false;
    }
    for (ssize_t i = 0; i < got; ++i) {
      outb(buffer[i], ParallelData);
      outb(ControlStrobe, ParallelControl);
      outb(ControlIdle, ParallelControl);
    }
  }
}

// Runs the program with its standard output on the named port and reports
// how it ended, or what failed on this side.  `arguments` as for
// StartProgram; the slot before the first is free.
void RunProgram(const char* port, char** arguments) {
  int output = -1;
  int pipeEnds[2] = {-1, -1};
  const bool parallel = strcmp(port, "parallel") == 0;
  if (parallel) {
    if (pipe(pipeEnds) != 0) {
      Fail("pipe");
      return;
    }
    output = pipeEnds[1];
  } else if (strcmp(port, "serial") == 0) {
    output = OpenRawSerial();
    if (output < 0) return;
  } else {
    fprintf(stderr, "init: unknown port \"%s\"\n", port);
    return;
  }
  const pid_t child = StartProgram(output, arguments);
  if (child < 0) return;
  bool copied = true;
  if (parallel) {
    close(pipeEnds[1]);
    copied = CopyToParallel(pipeEnds[0]);
    close(pipeEnds[0]);  // after a failure, the program's next write fails
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      Fail("waitpid");
      return;
    }
  }
  // Every byte out of the port before the report, after which the power
  // goes.
  if (!parallel && tcdrain(output) != 0) {
    Fail("tcdrain");
    return;
  }
  if (!copied) return;
  if (WIFEXITED(status))
    fprintf(stderr, "init: exit status %d\n", WEXITSTATUS(status));
  else
    fprintf(stderr, "init: killed by signal %d\n", WTERMSIG(status));
}

}  // namespace

int main(int argc, char** argv) {
  // The device nodes: the kernel mounts none for an initramfs.
  mkdir("/dev", 0755);
  if (mount("devtmpfs", "/dev", "devtmpfs", 0, nullptr) != 0)
    Fail("mount /dev");
  // Temporary files (tmpfile) in the initramfs's own file system.
  if (mkdir("/tmp", 01777) != 0) Fail("mkdir /tmp");
  int port = 1;
  while (port < argc && strcmp(argv[port], "serial") != 0 &&
         strcmp(argv[port], "parallel") != 0)
    ++port;
  RunProgram(port < argc ? argv[port] : "", argv + (port < argc ? port + 1 : port));
  // The report out of the console before the power goes.
  tcdrain(STDERR_FILENO);
  reboot(RB_POWER_OFF);
  Fail("power off");
  return 1;
}
