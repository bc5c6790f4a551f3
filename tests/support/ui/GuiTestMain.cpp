// The main of the widget test program: its one application exists before the first test,
// whether the program runs whole or one case at a time.
#include <gtest/gtest.h>

#include "support/QtAppFixture.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // Listing the cases (CTest's discovery) needs no display.
  if (!GTEST_FLAG_GET(list_tests)) TestApp();
  return RUN_ALL_TESTS();
}
