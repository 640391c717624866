// The libcurl transfer behind ftpget: one anonymous-or-named FTP download into memory, bounded
// in time and size.
#pragma once

#include <cstddef>
#include <string>

namespace os2::ftp {

struct TransferLimits {
  long connectTimeoutMs = 15000;   // TCP connect and every wait for a server reply
  long transferTimeoutMs = 60000;  // the whole transfer, log-in included
  std::size_t maxBytes = 1 << 20;  // larger files are refused
};

struct TransferRequest {
  std::string host;
  std::string connectTo;  // "address:port" the host name stands for; empty: resolve normally
  std::string user;
  std::string password;
  const char* account = nullptr;
  std::string remotePath;  // absolute ("/update/x.ini") or relative to the log-in directory
  bool ascii = false;
};

// Downloads the file into body. Returns 0 or an FTP_ERR_* code of os2/ftpapi.h.
int FetchFile(const TransferRequest& request, const TransferLimits& limits, std::string& body);

}  // namespace os2::ftp
