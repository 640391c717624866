// ftpget of the emulated FTP client library: the transfer runs through libcurl, host names are
// looked up in system.ini's hosts table first, and the file lands in the emulated file system.
//
// system.ini (see os2/README.md):
//   [hosts]  NAME = ADDRESS[:PORT]      where NAME's connections go (port 21 when not given)
//   [ftp]    connect_timeout_ms = N     TCP connect and each wait for a server reply
//            transfer_timeout_ms = N    the whole transfer
//            max_bytes = N              largest file accepted
#include <cstdio>
#include <cstring>
#include <string>

#include "os2/crt.h"
#include "os2/emu/modules.h"
#include "os2/emu/system.h"
#include "os2/ftp/registration.h"
#include "os2/ftp/transfer.h"
#include "os2/ftpapi.h"

namespace os2::ftp {
namespace {

TransferLimits LimitsFrom(const os2::emu::IniFile& ini) {
  TransferLimits limits;
  auto positive = [&](const char* key, long long fallback) {
    long long value = ini.getInt("ftp", key, fallback);
    return value > 0 ? value : fallback;
  };
  limits.connectTimeoutMs = long(positive("connect_timeout_ms", limits.connectTimeoutMs));
  limits.transferTimeoutMs = long(positive("transfer_timeout_ms", limits.transferTimeoutMs));
  limits.maxBytes = std::size_t(positive("max_bytes", (long long)limits.maxBytes));
  return limits;
}

// "ADDRESS[:PORT]" of the hosts table as libcurl's "ADDRESS:PORT".
std::string ConnectTarget(const os2::emu::IniFile& ini, const std::string& host) {
  std::string entry = ini.getString("hosts", host);
  if (entry.empty()) return {};
  if (entry.find(':') == std::string::npos) entry += ":21";
  return entry;
}

bool WriteLocalFile(const char* local, const char* mode, const std::string& body) {
  FILE* file = crt::fopen(local, mode[0] == 'a' ? "ab" : "wb");
  if (file == nullptr) return false;
  bool written = std::fwrite(body.data(), 1, body.size(), file) == body.size();
  if (std::fclose(file) != 0) written = false;
  return written;
}

}  // namespace
}  // namespace os2::ftp

int ftpget(const char* host, const char* user, const char* password, const char* account, const char* local,
           const char* remote, const char* mode, int type) {
  using namespace os2::ftp;
  if (host == nullptr || user == nullptr || password == nullptr || local == nullptr || remote == nullptr ||
      mode == nullptr)
    return FTP_ERR_ARGUMENT;
  if (std::strcmp(mode, "w") != 0 && std::strcmp(mode, "a") != 0) return FTP_ERR_ARGUMENT;
  if (type != T_ASCII && type != T_BINARY) return FTP_ERR_ARGUMENT;

  os2::emu::IniFile ini = os2::emu::ReadSystemIni();
  TransferRequest request;
  request.host = host;
  request.connectTo = ConnectTarget(ini, request.host);
  request.user = user;
  request.password = password;
  request.account = account;
  request.remotePath = remote;
  request.ascii = type == T_ASCII;

  std::string body;
  int result = FetchFile(request, LimitsFrom(ini), body);
  if (result != 0) return result;
  return WriteLocalFile(local, mode, body) ? 0 : FTP_ERR_LOCAL;
}

extern "C" void gwq_register_os2_ftp() {
  os2::emu::RegisterModuleEntry("FTPAPI", "ftpget", reinterpret_cast<PFN>(reinterpret_cast<void*>(&ftpget)));
}

namespace {
const bool Registered = (gwq_register_os2_ftp(), true);
}  // namespace
