#include "os2/ftp/transfer.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <cctype>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "os2/ftpapi.h"

namespace os2::ftp {
namespace {

// libcurl is opened at the first transfer, not linked: with it come the TLS, Kerberos and LDAP
// libraries, whose loading and constructors cost every start of a program about 10 ms, while
// only the update check ever transfers anything.
constexpr char LibcurlName[] = "libcurl.so.4";  // its soname since libcurl 7.16

struct Libcurl {
  CURLcode (*globalInit)(long flags);
  void (*globalCleanup)();
  CURL* (*easyInit)();
  void (*easyCleanup)(CURL* handle);
  CURLcode (*setopt)(CURL* handle, CURLoption option, ...);
  CURLcode (*perform)(CURL* handle);
  char* (*escape)(CURL* handle, const char* text, int length);
  void (*free)(void* text);
  curl_slist* (*slistAppend)(curl_slist* list, const char* text);
  void (*slistFreeAll)(curl_slist* list);
};

template <typename F>
bool Resolve(void* library, const char* name, F* entry) {
  *entry = reinterpret_cast<F>(::dlsym(library, name));
  return *entry != nullptr;
}

// Null when the library or one of its entries is missing: every transfer then fails.
const Libcurl* OpenLibcurl() {
  void* library = ::dlopen(LibcurlName, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return nullptr;
  static Libcurl api;  // the library stays open for the life of the process
  const bool complete =
      Resolve(library, "curl_global_init", &api.globalInit) &&
      Resolve(library, "curl_global_cleanup", &api.globalCleanup) &&
      Resolve(library, "curl_easy_init", &api.easyInit) && Resolve(library, "curl_easy_cleanup", &api.easyCleanup) &&
      Resolve(library, "curl_easy_setopt", &api.setopt) && Resolve(library, "curl_easy_perform", &api.perform) &&
      Resolve(library, "curl_easy_escape", &api.escape) && Resolve(library, "curl_free", &api.free) &&
      Resolve(library, "curl_slist_append", &api.slistAppend) &&
      Resolve(library, "curl_slist_free_all", &api.slistFreeAll);
  return complete ? &api : nullptr;
}

const Libcurl* Curl() {
  static const Libcurl* const api = OpenLibcurl();
  return api;
}

struct CurlDeleter {
  void operator()(CURL* handle) const { Curl()->easyCleanup(handle); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

struct Sink {
  std::string* body;
  std::size_t maxBytes;
  bool tooLarge = false;
};

std::size_t WriteToSink(char* data, std::size_t size, std::size_t count, void* context) {
  auto* sink = static_cast<Sink*>(context);
  std::size_t bytes = size * count;
  if (bytes > sink->maxBytes - sink->body->size()) {
    sink->tooLarge = true;
    return 0;  // makes libcurl abort the transfer
  }
  sink->body->append(data, bytes);
  return bytes;
}

bool IsPlainHostName(const std::string& host) {
  if (host.empty() || host.size() > 253) return false;
  for (unsigned char c : host)
    if (!std::isalnum(c) && c != '.' && c != '-') return false;
  return true;
}

// ftp://host/segments, each segment escaped; an absolute path starts with an escaped '/' so
// that the server's root, not the log-in directory, is the starting point.
bool BuildUrl(CURL* curl, const TransferRequest& request, std::string& url) {
  const std::string& path = request.remotePath;
  if (path.empty() || path.back() == '/') return false;
  url = "ftp://" + request.host + "/";
  std::size_t pos = 0;
  if (path[0] == '/') {
    url += "%2F";
    pos = 1;
  }
  while (pos <= path.size()) {
    std::size_t end = path.find('/', pos);
    if (end == std::string::npos) end = path.size();
    std::string segment = path.substr(pos, end - pos);
    if (segment.empty()) return false;
    char* escaped = Curl()->escape(curl, segment.c_str(), int(segment.size()));
    if (escaped == nullptr) return false;
    url += escaped;
    Curl()->free(escaped);
    if (end == path.size()) break;
    url += '/';
    pos = end + 1;
  }
  return true;
}

int ResultOf(CURLcode code, const Sink& sink) {
  switch (code) {
    case CURLE_OK: return 0;
    case CURLE_COULDNT_RESOLVE_HOST: return FTP_ERR_HOST;
    case CURLE_COULDNT_CONNECT: return FTP_ERR_CONNECT;
    case CURLE_LOGIN_DENIED: return FTP_ERR_LOGIN;
    case CURLE_REMOTE_FILE_NOT_FOUND:
    case CURLE_REMOTE_ACCESS_DENIED: return FTP_ERR_REMOTE;
    case CURLE_OPERATION_TIMEDOUT: return FTP_ERR_TIMEOUT;
    case CURLE_FILESIZE_EXCEEDED: return FTP_ERR_TOO_LARGE;
    case CURLE_WRITE_ERROR: return sink.tooLarge ? FTP_ERR_TOO_LARGE : FTP_ERR_TRANSFER;
    default: return FTP_ERR_TRANSFER;
  }
}

// libcurl's global state lives as long as one transfer: set up before it and torn down after it,
// on the thread that runs it, so no transfer shares it with another and none of it is left over
// when the process ends. Transfers are rare; setting it up again costs far less than one.
int WithLibrary(const std::function<int()>& job) {
  const Libcurl* curl = Curl();
  if (curl == nullptr || curl->globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) return FTP_ERR_TRANSFER;
  const int result = job();
  curl->globalCleanup();
  return result;
}

// The TLS library under libcurl keeps state per thread (error queue, random generator) that it
// frees only when that thread ends. A caller's thread that ended while the process was exiting
// left that state unreachable for an instant, and the leak checker run at exit reported it now
// and then. So every transfer runs on one thread of this library's own, started with the first
// transfer and parked between transfers for the life of the process: its state stays reachable
// and is never torn down concurrently with exit. Transfers are rare, so one at a time is enough.
class TransferThread {
 public:
  static TransferThread& Instance() {
    static TransferThread* instance = new TransferThread;  // never destroyed: the thread waits on it
    return *instance;
  }

  int Run(const std::function<int()>& job) {
    std::lock_guard<std::mutex> oneAtATime(callers_);
    std::unique_lock<std::mutex> lock(mutex_);
    job_ = &job;
    finished_ = false;
    changed_.notify_all();
    changed_.wait(lock, [this] { return finished_; });
    return result_;
  }

 private:
  TransferThread() {
    std::thread([this] { Serve(); }).detach();
  }

  void Serve() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return job_ != nullptr; });
      const std::function<int()>* job = job_;
      lock.unlock();
      const int result = WithLibrary(*job);
      lock.lock();
      job_ = nullptr;
      result_ = result;
      finished_ = true;
      changed_.notify_all();
    }
  }

  std::mutex callers_;
  std::mutex mutex_;
  std::condition_variable changed_;
  const std::function<int()>* job_ = nullptr;
  bool finished_ = false;
  int result_ = 0;
};

int Transfer(const TransferRequest& request, const TransferLimits& limits, std::string& body);

}  // namespace

int FetchFile(const TransferRequest& request, const TransferLimits& limits, std::string& body) {
  body.clear();
  if (!IsPlainHostName(request.host)) return FTP_ERR_ARGUMENT;
  return TransferThread::Instance().Run([&] { return Transfer(request, limits, body); });
}

namespace {

int Transfer(const TransferRequest& request, const TransferLimits& limits, std::string& body) {
  const Libcurl& api = *Curl();  // WithLibrary has opened it
  CurlHandle curl(api.easyInit());
  if (!curl) return FTP_ERR_TRANSFER;
  CURL* c = curl.get();

  std::string url;
  if (!BuildUrl(c, request, url)) return FTP_ERR_ARGUMENT;

  Sink sink{&body, limits.maxBytes};
  long responseSeconds = (limits.connectTimeoutMs + 999) / 1000;
  if (responseSeconds < 1) responseSeconds = 1;

  curl_slist* connectTo = nullptr;
  if (!request.connectTo.empty()) {
    connectTo = api.slistAppend(nullptr, ("::" + request.connectTo).c_str());
    if (connectTo == nullptr) return FTP_ERR_TRANSFER;
  }
  std::unique_ptr<curl_slist, void (*)(curl_slist*)> connectToList(connectTo, api.slistFreeAll);

  api.setopt(c, CURLOPT_URL, url.c_str());
  api.setopt(c, CURLOPT_PROTOCOLS_STR, "ftp");
  api.setopt(c, CURLOPT_PROXY, "");  // never a proxy from the environment
  api.setopt(c, CURLOPT_NOSIGNAL, 1L);
  api.setopt(c, CURLOPT_NOPROGRESS, 1L);
  api.setopt(c, CURLOPT_USERNAME, request.user.c_str());
  api.setopt(c, CURLOPT_PASSWORD, request.password.c_str());
  if (request.account != nullptr) api.setopt(c, CURLOPT_FTP_ACCOUNT, request.account);
  api.setopt(c, CURLOPT_TRANSFERTEXT, request.ascii ? 1L : 0L);
  // The data connection goes to the control connection's address, whatever PASV names.
  api.setopt(c, CURLOPT_FTP_SKIP_PASV_IP, 1L);
  if (connectTo != nullptr) api.setopt(c, CURLOPT_CONNECT_TO, connectTo);
  api.setopt(c, CURLOPT_CONNECTTIMEOUT_MS, limits.connectTimeoutMs);
  api.setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, responseSeconds);
  api.setopt(c, CURLOPT_TIMEOUT_MS, limits.transferTimeoutMs);
  api.setopt(c, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(limits.maxBytes));
  api.setopt(c, CURLOPT_WRITEFUNCTION, WriteToSink);
  api.setopt(c, CURLOPT_WRITEDATA, &sink);

  int result = ResultOf(api.perform(c), sink);
  if (result != 0) body.clear();
  return result;
}

}  // namespace

}  // namespace os2::ftp
