#pragma once
// A throw-away folder for one test's files, removed again when the owner goes away.
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace lumaret::testing_support {

class ScratchDir {
 public:
  // `tag` only makes a stray folder recognisable; the pid and a per-process counter make it unique,
  // so parallel test processes and repeated fixtures never share or remove each other's files.
  explicit ScratchDir(std::string_view tag = "test") {
    static std::atomic<unsigned> counter{0};
    path_ = root() / ("lumaret-" + std::string(tag) + "-" + std::to_string(::getpid()) + "-" +
                      std::to_string(counter.fetch_add(1)));
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& rest) const { return path_ / rest; }

  // Database tests open many files: on tmpfs their fsyncs cost nothing.
  static std::filesystem::path root() {
    std::error_code ec;
    return std::filesystem::is_directory("/dev/shm", ec) ? std::filesystem::path("/dev/shm")
                                                         : std::filesystem::temp_directory_path();
  }

 private:
  std::filesystem::path path_;
};

}  // namespace lumaret::testing_support
