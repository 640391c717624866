/*
 * Copies a stream into an MLE through one stack buffer, which fread fills and the control then
 * empties, block by block.
 */
#include "ui/mle_import.h"

#include "os2/pmwin.h"

void ImportStreamIntoMle(HWND mle, FILE* stream) {
  char buffer[MleTransferSize];
  WinSendMsg(mle, MLM_SETIMPORTEXPORT, MPFROMP(buffer), MPFROMLONG(sizeof buffer));
  LONG insertionPoint = -1;
  while (!std::feof(stream)) {
    std::size_t count = std::fread(buffer, 1, sizeof buffer, stream);
    WinSendMsg(mle, MLM_IMPORT, MPFROMP(&insertionPoint), MPFROMLONG(count));
    if (std::ferror(stream)) break;
  }
}
