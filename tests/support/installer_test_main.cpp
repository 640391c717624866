// The test programs that run installer code: like the installer's own start-up, they hand the
// wizard's boxes to the reporting services before anything can be reported.
#include <gtest/gtest.h>

#include "ui/messages.h"

int main(int argc, char** argv) {
  UseWizardDialogs();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
