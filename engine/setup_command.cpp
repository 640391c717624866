// The setup command runs as a child session so that the system reports its end on a queue of
// ours; the install thread waits for that report before it lets the wizard go on.
#include "engine/setup_command.h"

#include "core/report.h"
#include "os2/bsedos.h"
#include "os2/sesmgr.h"

namespace {

constexpr ULONG ObjectBufferSize = 256;

// The record only points at its strings, so the ones made here are static and outlive this call;
// arguments and objectBuffer must stay valid until DosStartSession returns.
STARTDATA SetupSessionRecord(const char* arguments, char* objectBuffer) {
  static char noTitle[] = "";
  static char program[] = "CMD.EXE";
  static char queue[sizeof SetupQueueName];
  // The bound takes in the terminating NUL, so the copy is a complete string.
  for (ULONG i = 0; i < sizeof SetupQueueName; ++i) queue[i] = SetupQueueName[i];
  STARTDATA record{};
  record.Length = StartDataLengthFull;
  record.Related = SSF_RELATED_CHILD;
  record.FgBg = SSF_FGBG_BACK;
  record.TraceOpt = SSF_TRACEOPT_NONE;
  record.PgmTitle = noTitle;
  record.PgmName = program;
  record.PgmInputs = reinterpret_cast<PBYTE>(const_cast<char*>(arguments));
  record.TermQ = reinterpret_cast<PBYTE>(queue);
  record.Environment = nullptr;
  record.InheritOpt = SSF_INHERTOPT_SHELL;
  record.SessionType = SSF_TYPE_WINDOWABLEVIO;
  record.IconFile = nullptr;
  record.PgmHandle = 0;
  record.PgmControl = SSF_CONTROL_INVISIBLE;
  record.InitXPos = record.InitYPos = record.InitXSize = record.InitYSize = 0;
  record.Reserved = 0;
  record.ObjectBuffer = objectBuffer;
  record.ObjectBuffLen = ObjectBufferSize;
  return record;
}

}  // namespace

int RunSetupCommand(const char* arguments) {
  char objectBuffer[ObjectBufferSize] = {};
  STARTDATA record = SetupSessionRecord(arguments, objectBuffer);
  HQUEUE queue = 0;
  // The queue exists before the session starts, so even a command that ends at once has somewhere
  // to report.
  APIRET rc = DosCreateQueue(&queue, QUE_FIFO | QUE_CONVERT_ADDRESS, SetupQueueName);
  if (rc == NO_ERROR) {
    ULONG session = 0;
    PID process = 0;
    rc = DosStartSession(&record, &session, &process);
    if (rc == NO_ERROR) {
      REQUESTDATA request{};
      ULONG length = 0;
      PVOID data = nullptr;
      BYTE priority = 0;
      // Blocks until the child session ends. It is reached only after a successful start, since
      // otherwise no report would come and the wait would not end.
      rc = DosReadQueue(queue, &request, &length, &data, 0, DCWW_WAIT, &priority, 0);
      // The reader owns the report's memory and has to free it.
      if (rc == NO_ERROR) DosFreeMem(data);
    }
    // Closing frees the name for a later call; its result is not stored, so rc keeps the earlier
    // failure.
    DosCloseQueue(queue);
  }
  if (rc != NO_ERROR) {
    ReportNotice(
        "Error %d while attempting to run SETUP.CMD! Please run \"setup gwq\" from the disk"
        " directory manually.",
        static_cast<int>(rc));
    return 1;
  }
  return 0;
}
