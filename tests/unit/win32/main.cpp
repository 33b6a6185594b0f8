// The Windows service tests: GoogleTest, or one of the helper processes the tests start.
#include <gtest/gtest.h>

#include "tests/unit/win32/win32_support.h"

int main(int argc, char** argv) {
  const int helper = win32_support::RunHelper(argc, argv);
  if (helper >= 0) return helper;
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
