// Starts one session and waits for its end, for tests of what happens to a session when the
// process that started it dies: session_starter ROOT INPUTS opens the system at ROOT, starts
// CMD.EXE with INPUTS as a related child and waits on its termination queue.
#include <cstdio>
#include <cstring>
#include <string>

#include "os2/emu/system.h"
#include "os2/sesmgr.h"

int main(int argc, char** argv) {
  if (argc != 3 || !os2::emu::OpenSystem(argv[1])) return 2;
  static char queueName[] = "\\QUEUES\\STARTER.QUE";
  static char program[] = "CMD.EXE";
  std::string inputs = argv[2];
  HQUEUE queue = 0;
  if (DosCreateQueue(&queue, QUE_FIFO | QUE_CONVERT_ADDRESS, queueName) != NO_ERROR) return 3;
  STARTDATA sd{};
  sd.Length = StartDataLengthFull;
  sd.Related = SSF_RELATED_CHILD;
  sd.PgmName = program;
  sd.PgmInputs = reinterpret_cast<PBYTE>(inputs.data());
  sd.TermQ = reinterpret_cast<PBYTE>(queueName);
  ULONG session = 0;
  PID pid = 0;
  if (DosStartSession(&sd, &session, &pid) != NO_ERROR) return 4;
  REQUESTDATA request{};
  ULONG length = 0;
  PVOID data = nullptr;
  BYTE priority = 0;
  if (DosReadQueue(queue, &request, &length, &data, 0, DCWW_WAIT, &priority, 0) != NO_ERROR) return 5;
  DosFreeMem(data);
  DosCloseQueue(queue);
  return 0;
}
