#pragma once
// Table helpers shared by the input reader tests: each case is a JSON text and the expected error
// text, or "" when the text must read.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "core/result.h"

struct ReadCase {
  std::string in;
  std::string want;  // "" = reads without error
};

template <class T>
std::string outcome(const lumaret::Result<T>& r) {
  return r.ok() ? std::string() : r.error_text();
}

template <class Reader>
void expect_reads(Reader reader, const std::vector<ReadCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(outcome(reader(nlohmann::json::parse(c.in))), c.want);
  }
}

inline nlohmann::json J(const std::string& text) { return nlohmann::json::parse(text); }
