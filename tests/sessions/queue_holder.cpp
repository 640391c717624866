// Holds a queue name for the queue tests: queue_holder ROOT NAME opens the system at ROOT,
// creates the queue, prints the return code and keeps the queue until its input ends.
#include <cstdio>

#include "os2/emu/system.h"
#include "os2/sesmgr.h"

int main(int argc, char** argv) {
  if (argc != 3 || !os2::emu::OpenSystem(argv[1])) return 2;
  HQUEUE queue = 0;
  APIRET rc = DosCreateQueue(&queue, QUE_FIFO, argv[2]);
  std::printf("%u\n", static_cast<unsigned>(rc));
  std::fflush(stdout);
  while (std::getchar() != EOF) {
  }
  return rc == NO_ERROR ? 0 : 1;
}
