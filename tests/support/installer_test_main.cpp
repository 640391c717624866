// The test programs that run installer code: like the installer's own start-up, they register
// the program's resources and hand the wizard's boxes to the reporting services first.
#include <gtest/gtest.h>

#include "ui/messages.h"
#include "ui/resources/resources.h"

int main(int argc, char** argv) {
  RegisterProgramResources();
  UseWizardDialogs();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
