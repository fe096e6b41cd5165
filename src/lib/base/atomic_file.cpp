#include "lib/base/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "lib/base/write_all.hpp"

namespace tolva {

namespace {

// Marks the writer's temporary files, so that those a crash leaves behind are known for ours.
constexpr const char* kTempMark = ".tolva-tmp-";
constexpr const char* kModeProbe = ".mode";

// Closes the descriptor and removes the temporary file unless it was renamed into place.
class TempFile {
 public:
  TempFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_) ::unlink(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  int close() {
    int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }
  void commit() { committed_ = true; }

 private:
  int fd_;
  std::string path_;
  bool committed_ = false;
};

Error errno_error() {
  return fail(os_error_text(errno));
}

// The mode `open` gives a new file created with 0666 at `probe`, which is removed again.
Status default_file_mode(const std::string& probe, mode_t& mode) {
  int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return errno_error();
  struct stat st {};
  const int rc = ::fstat(fd, &st);
  ::close(fd);
  ::unlink(probe.c_str());
  if (rc != 0) return errno_error();
  mode = st.st_mode & 0777;
  return {};
}

}  // namespace

std::string os_error_text(int code) {
  return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

Status write_file_atomic(const std::filesystem::path& path, std::string_view content,
                         FileAccess access) {
  std::string tmpl =
      (path.parent_path() / ("." + path.filename().string() + kTempMark + "XXXXXX")).string();
  // Not inherited by children started meanwhile on other threads.
  int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) return errno_error();
  TempFile tmp(fd, tmpl);

  // mkostemp creates 0600. Other files get what a plain create would: the mode of a file created
  // beside it with 0666, which the kernel cuts by the umask without the process-wide umask ever
  // being changed (other threads create files meanwhile).
  mode_t mode = 0600;
  if (access == FileAccess::Default) {
    TRY(default_file_mode(tmpl + kModeProbe, mode));
  }
  if (::fchmod(tmp.fd(), mode) != 0) return errno_error();

  TRY(write_all(tmp.fd(), content));
  if (::fsync(tmp.fd()) != 0) return errno_error();
  if (tmp.close() != 0) return errno_error();
  if (::rename(tmp.path().c_str(), path.c_str()) != 0) return errno_error();
  tmp.commit();

  // Make the rename itself durable; a failure here does not undo the write.
  int dir = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

bool is_stale_temp_name(std::string_view name) {
  // ".{target}.tolva-tmp-{6 from mkostemp}", or that with ".mode" for the mode probe.
  if (name.ends_with(kModeProbe)) name.remove_suffix(std::string_view(kModeProbe).size());
  const std::string_view mark = kTempMark;
  constexpr std::size_t kUnique = 6;
  if (name.size() < 2 + mark.size() + kUnique || name.front() != '.') return false;
  const std::string_view unique = name.substr(name.size() - kUnique);
  for (char c : unique) {
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  }
  return name.substr(name.size() - kUnique - mark.size(), mark.size()) == mark;
}

std::size_t remove_stale_temp_files(const std::filesystem::path& dir) {
  std::size_t removed = 0;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const auto name = it->path().filename().string();
    // Only regular files of our own naming; a link or a directory of that name is someone else's.
    if (!is_stale_temp_name(name) || !it->is_regular_file(ec) || it->is_symlink(ec)) continue;
    if (::unlink(it->path().c_str()) == 0) ++removed;
  }
  return removed;
}

Status remove_file_if_exists(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return {};
  return errno_error();
}

std::optional<std::string> read_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string out;
  char buf[16384];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

}  // namespace tolva
