// Starts the real bridge binary on a data folder and reads the port it prints on its first line.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace lumaret::testing_support {

struct SpawnedBridge {
  pid_t pid = -1;
  int port = 0;  // 0 when the bridge printed no port
};

// `env`: variables set for the bridge alone; `stderr_file`: where its standard error goes, when given.
inline SpawnedBridge spawn_bridge(const char* exe, const std::filesystem::path& data_dir,
                                  const std::vector<std::pair<std::string, std::string>>& env = {},
                                  const std::filesystem::path& stderr_file = {}) {
  SpawnedBridge b;
  int out[2];
  if (::pipe(out) != 0) return b;
  b.pid = ::fork();
  if (b.pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    if (!stderr_file.empty())
      if (FILE* e = std::fopen(stderr_file.c_str(), "w")) ::dup2(::fileno(e), 2);
    for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
    ::execl(exe, exe, "--data-dir", data_dir.c_str(), "--port", "0", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  if (b.pid < 0) {
    ::close(out[0]);
    return b;
  }
  FILE* f = ::fdopen(out[0], "r");
  if (std::fscanf(f, "%d", &b.port) != 1) b.port = 0;
  std::fclose(f);
  return b;
}

// Sends SIGTERM and waits for the bridge to end; answers its wait status.
inline int stop_bridge(pid_t pid) {
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

// True when the wait status says the bridge exited on its own with status 0.
inline bool exited_cleanly(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

}  // namespace lumaret::testing_support
