// SPDX-License-Identifier: MIT
// A FUSE file system that holds one file, empty at the start and kept in
// memory, whose close fails with EIO when it was open for writing:
// the way a file system can report a lost write only at close.  Every byte
// written is kept all the same, and a descriptor opened for reading reads
// them back and closes cleanly.  Given MAX_WRITE, it is instead a file
// system of short writes whose close succeeds: each write takes at most
// MAX_WRITE bytes, and the writer's write(2) returns that short count, as a
// pipe, a socket or a network file system may.
//
//   failing_close_fs MOUNTPOINT NAME [MAX_WRITE]   the file is MOUNTPOINT/NAME
//
// It runs in the foreground with one thread until the file system is
// unmounted.  The exit status is fuse_main's: 0 once unmounted, 4 when
// mounting failed (libfuse says why on standard error).
#define FUSE_USE_VERSION 31
#include <fuse.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string FilePath;  // "/NAME"
std::string Contents;
size_t MaxWrite = 0;  // 0: every write takes all its bytes, the close fails

bool IsTheFile(const char* path) { return path == FilePath; }

void* Init(fuse_conn_info*, fuse_config* config) {
  // No attribute is cached and every read and write comes here, past the
  // page cache: what a reader gets is what this process holds.
  config->entry_timeout = 0;
  config->negative_timeout = 0;
  config->attr_timeout = 0;
  config->direct_io = 1;
  return nullptr;
}

int GetAttr(const char* path, struct stat* status, fuse_file_info*) {
  *status = {};
  if (strcmp(path, "/") == 0) {
    status->st_mode = S_IFDIR | 0755;
    status->st_nlink = 2;
    return 0;
  }
  if (!IsTheFile(path)) return -ENOENT;
  status->st_mode = S_IFREG | 0644;
  status->st_nlink = 1;
  status->st_size = off_t(Contents.size());
  return 0;
}

int Open(const char* path, fuse_file_info* file) {
  if (!IsTheFile(path)) return -ENOENT;
  // A flush request does not carry the open flags: the handle does.
  file->fh = (file->flags & O_ACCMODE) != O_RDONLY;
  return 0;
}

int Read(const char*, char* bytes, size_t size, off_t offset, fuse_file_info*) {
  const size_t start = std::min(size_t(offset), Contents.size());
  const size_t count = std::min(size, Contents.size() - start);
  memcpy(bytes, Contents.data() + start, count);
  return int(count);
}

int Write(const char*, const char* bytes, size_t size, off_t offset, fuse_file_info*) {
  if (MaxWrite != 0) size = std::min(size, MaxWrite);
  const size_t end = size_t(offset) + size;
  if (Contents.size() < end) Contents.resize(end);
  Contents.replace(size_t(offset), size, bytes, size);
  return int(size);
}

// Sent for every close(2) of a descriptor of the file.
int Flush(const char*, fuse_file_info* file) {
  return file->fh != 0 && MaxWrite == 0 ? -EIO : 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc == 4) MaxWrite = strtoul(argv[3], nullptr, 10);
  if ((argc != 3 && argc != 4) || strchr(argv[2], '/') != nullptr ||
      (argc == 4 && MaxWrite == 0)) {
    fprintf(stderr, "usage: %s MOUNTPOINT NAME [MAX_WRITE]\n", argv[0]);
    return 1;
  }
  FilePath = std::string("/") + argv[2];
  fuse_operations operations = {};
  operations.getattr = GetAttr;
  operations.open = Open;
  operations.read = Read;
  operations.write = Write;
  operations.flush = Flush;
  operations.init = Init;
  char foreground[] = "-f", oneThread[] = "-s";
  char* args[] = {argv[0], foreground, oneThread, argv[1], nullptr};
  return fuse_main(4, args, &operations, nullptr);
}
