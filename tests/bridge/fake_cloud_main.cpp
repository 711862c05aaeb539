// The loopback cloud server as a program of its own, for the browser tests: prints its port alone
// on the first line of standard output, then takes one command a line on standard input and ends
// when standard input closes.
//   card JSON            answer card recognition with JSON
//   conflict ID          answer pushes of the row ID as conflicts
//   fail-sync TEXT       answer every pull with status 500 and TEXT
//   ok-sync              pulls succeed again
#include <cstdio>
#include <iostream>
#include <string>

#include "support/fake_cloud.h"

using lumaret::testing_support::FakeCloud;

int main() {
  FakeCloud cloud;
  {
    std::lock_guard lk(cloud.mu);
    cloud.keep_bodies = false;
    cloud.card_answer =
        R"({"raw_text":"","lines":[],"fields":{"phone":[]},"avg_confidence":0,"langs":"","langs_actual":[]})";
  }
  std::cout << cloud.port() << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
    auto sp = line.find(' ');
    std::string cmd = line.substr(0, sp);
    std::string arg = sp == std::string::npos ? std::string() : line.substr(sp + 1);
    if (cmd == "card") {
      std::lock_guard lk(cloud.mu);
      cloud.card_answer = arg;
    } else if (cmd == "conflict") {
      std::lock_guard lk(cloud.mu);
      cloud.conflict_ids.insert(arg);
    } else if (cmd == "fail-sync") {
      cloud.set_hook("/api/sync/pull", [arg](const httplib::Request&, httplib::Response& res) {
        res.status = 500;
        res.set_content(arg, "text/plain");
        return true;
      });
    } else if (cmd == "ok-sync") {
      cloud.set_hook("/api/sync/pull", nullptr);
    } else if (!cmd.empty()) {
      std::cerr << "fake cloud: unknown command " << cmd << std::endl;
      continue;
    }
    std::cout << "ok" << std::endl;
  }
  return 0;
}
