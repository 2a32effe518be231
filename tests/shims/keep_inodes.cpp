// A shim preloaded into the program while the power-cut test traces it: before
// a name goes (unlink, remove, or a rename over it), the file it names gets a
// second name in the folder VORTASH_KEEP_DIR, <inode number>, so that every
// file the run had outlives the run. The test then builds each disk state a
// power cut may leave out of those very files, and the program, which tells
// its files apart by device and inode, finds after the "restart" the files it
// recorded. The program's calls themselves go on unchanged; only the link
// counts of its files differ.

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

void keep(int dirfd, const char* path) {
  const char* dir = std::getenv("VORTASH_KEEP_DIR");
  if (dir == nullptr || path == nullptr) return;
  const int saved = errno;
  struct stat st {};
  if (::fstatat(dirfd, path, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
    char kept[4096];
    std::snprintf(kept, sizeof kept, "%s/%llu", dir, static_cast<unsigned long long>(st.st_ino));
    ::linkat(dirfd, path, AT_FDCWD, kept, 0);
  }
  errno = saved;
}

template <typename F>
F next(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int unlink(const char* path) {
  keep(AT_FDCWD, path);
  return next<int (*)(const char*)>("unlink")(path);
}

int unlinkat(int dirfd, const char* path, int flags) {
  if ((flags & AT_REMOVEDIR) == 0) keep(dirfd, path);
  return next<int (*)(int, const char*, int)>("unlinkat")(dirfd, path, flags);
}

int remove(const char* path) {
  keep(AT_FDCWD, path);
  return next<int (*)(const char*)>("remove")(path);
}

int rename(const char* from, const char* to) {
  keep(AT_FDCWD, to);
  return next<int (*)(const char*, const char*)>("rename")(from, to);
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  keep(to_dir, to);
  return next<int (*)(int, const char*, int, const char*)>("renameat")(from_dir, from, to_dir, to);
}

}  // extern "C"
