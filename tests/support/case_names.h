// Test names for parameterised cases: short, readable and the same from run to run, never the
// bytes of a case (which hold padding and heap pointers).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>

namespace tty86::testing {

// Names a case by its own `name` member, the behaviour it shows.
struct CaseName {
  template <class Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    return info.param.name;
  }
};
inline constexpr CaseName case_name;

// A code in hex digits, at least `digits` of them, for a test name: hex(0x1A, 4) is "001A".
inline std::string hex(unsigned value, int digits = 2) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

// Names a code by a prefix and its value in hex: hex_name{"Ah"} names 0Ah "Ah0Ah".
struct hex_name {
  const char* prefix;
  template <class Code>
  std::string operator()(const ::testing::TestParamInfo<Code>& info) const {
    return prefix + hex(static_cast<unsigned>(info.param)) + "h";
  }
};

}  // namespace tty86::testing
