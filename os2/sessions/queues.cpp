// Named queues of this process, with system-wide names.
//
// A name is held by an exclusive flock on a file named after it under <system root>/queues.
// The kernel drops the lock when the descriptor is closed, so a name is freed on DosCloseQueue
// and also when the owning process ends in any way. The files themselves stay: removing one
// could let a second process lock an unlinked file while a third locks its replacement.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "os2/sesmgr.h"
#include "os2/sessions/host.h"
#include "os2/sessions/queues_internal.h"

namespace os2::sessions {
namespace {

constexpr std::size_t QueueNameLimit = 255;
constexpr char QueuePrefix[] = "\\QUEUES\\";

struct Element {
  REQUESTDATA request;
  ULONG cbData;
  void* data;
  BYTE priority;
  bool systemMemory;  // allocated by the session manager, released here when discarded
};

struct Queue {
  std::string name;
  ULONG order;  // QUE_FIFO, QUE_LIFO or QUE_PRIORITY
  int lockFd = -1;
  std::deque<Element> elements;  // kept in the order in which they are read
  bool closed = false;
};

// Never destroyed: session threads may still post end notices while the process exits.
struct Registry {
  std::mutex mutex;
  std::condition_variable changed;
  std::map<HQUEUE, std::shared_ptr<Queue>> byHandle;
  HQUEUE nextHandle = 1;
};

Registry& registry() {
  static Registry* instance = new Registry;
  return *instance;
}

// Lock file name: the name behind "\QUEUES\" with upper-case letters, digits and '.', '-', '_'
// kept and every other byte as %XX, so that no name can leave the queues directory or collide
// with another. A name whose form would not fit a host file name keeps its first part and adds
// a 64-bit hash of the whole.
std::string LockFileName(const std::string& canonicalName) {
  static const char hex[] = "0123456789ABCDEF";
  constexpr std::size_t ReadableLimit = 200;
  std::string out;
  for (unsigned char c : canonicalName.substr(sizeof QueuePrefix - 1)) {
    if (std::isalnum(c) || c == '.' || c == '-' || c == '_') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  if (out.size() <= ReadableLimit) return out;
  std::uint64_t hash = 0xCBF29CE484222325ull;  // FNV-1a
  for (unsigned char c : canonicalName) hash = (hash ^ c) * 0x100000001B3ull;
  out.resize(ReadableLimit - 17);
  out += '~';
  for (int shift = 60; shift >= 0; shift -= 4) out += hex[(hash >> shift) & 15];
  return out;
}

// Returns the locked descriptor, or -1 with *rc set.
int LockQueueName(const std::string& canonicalName, APIRET* rc) {
  std::string dir = SystemRoot() + "/queues";
  if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
    *rc = ERROR_QUE_NO_MEMORY;
    return -1;
  }
  std::string path = dir + "/" + LockFileName(canonicalName);
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    *rc = ERROR_QUE_NO_MEMORY;
    return -1;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    *rc = errno == EWOULDBLOCK ? ERROR_QUE_DUPLICATE : ERROR_QUE_NO_MEMORY;
    close(fd);
    return -1;
  }
  return fd;
}

void InsertInReadOrder(Queue& q, const Element& e) {
  switch (q.order) {
    case QUE_LIFO: q.elements.push_front(e); break;
    case QUE_PRIORITY: {
      auto it = q.elements.begin();
      while (it != q.elements.end() && it->priority >= e.priority) ++it;
      q.elements.insert(it, e);
      break;
    }
    default: q.elements.push_back(e);
  }
}

std::shared_ptr<Queue> FindOpen(Registry& r, HQUEUE hq) {
  auto it = r.byHandle.find(hq);
  if (it == r.byHandle.end() || it->second->closed) return nullptr;
  return it->second;
}

void ReleaseAll(Queue& q) {
  for (Element& e : q.elements)
    if (e.systemMemory) ReleaseElementMemory(e.data);
  q.elements.clear();
}

}  // namespace

std::string CanonicalQueueName(const char* name) {
  if (name == nullptr) return {};
  std::size_t n = strnlen(name, QueueNameLimit + 1);
  if (n > QueueNameLimit) return {};
  std::string upper;
  for (std::size_t i = 0; i < n; ++i) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(name[i])));
  if (upper.size() <= sizeof QueuePrefix - 1 || upper.compare(0, sizeof QueuePrefix - 1, QueuePrefix) != 0) return {};
  return upper;
}

bool QueueExists(const std::string& canonicalName) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  for (auto& [handle, q] : r.byHandle)
    if (!q->closed && q->name == canonicalName) return true;
  return false;
}

void WriteToNamedQueue(const std::string& canonicalName, PID writer, ULONG request, ULONG cbData, void* data) {
  Registry& r = registry();
  {
    std::lock_guard lock(r.mutex);
    for (auto& [handle, q] : r.byHandle) {
      if (!q->closed && q->name == canonicalName) {
        InsertInReadOrder(*q, Element{{writer, request}, cbData, data, 0, true});
        r.changed.notify_all();
        return;
      }
    }
  }
  ReleaseElementMemory(data);
}

}  // namespace os2::sessions

using namespace os2::sessions;

APIRET DosCreateQueue(PHQUEUE phq, ULONG priority, PCSZ pszName) {
  if (phq == nullptr) return ERROR_INVALID_PARAMETER;
  if ((priority & ~(QUE_CONVERT_ADDRESS | 3u)) != 0 || (priority & 3u) > QUE_PRIORITY)
    return ERROR_QUE_INVALID_PRIORITY;
  std::string name = CanonicalQueueName(pszName);
  if (name.empty()) return ERROR_QUE_INVALID_NAME;
  APIRET rc = NO_ERROR;
  int fd = LockQueueName(name, &rc);
  if (fd < 0) return rc;
  auto q = std::make_shared<Queue>();
  q->name = name;
  q->order = priority & 3u;
  q->lockFd = fd;
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  HQUEUE handle = r.nextHandle++;
  r.byHandle[handle] = q;
  *phq = handle;
  return NO_ERROR;
}

APIRET DosWriteQueue(HQUEUE hq, ULONG request, ULONG cbData, PVOID pbData, ULONG priority) {
  if (priority > 15) return ERROR_QUE_INVALID_PRIORITY;
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  std::shared_ptr<Queue> q = FindOpen(r, hq);
  if (!q) return ERROR_QUE_INVALID_HANDLE;
  InsertInReadOrder(*q,
                    Element{{static_cast<PID>(getpid()), request}, cbData, pbData, static_cast<BYTE>(priority), false});
  r.changed.notify_all();
  return NO_ERROR;
}

APIRET DosReadQueue(HQUEUE hq, PREQUESTDATA pRequest, PULONG pcbData, PPVOID ppbuf, ULONG ulElement, BOOL32 fWait,
                    PBYTE ppriority, HEV hsem) {
  if (pRequest == nullptr || pcbData == nullptr || ppbuf == nullptr || ppriority == nullptr)
    return ERROR_INVALID_PARAMETER;
  if (hsem != 0 || (fWait != DCWW_WAIT && fWait != DCWW_NOWAIT)) return ERROR_INVALID_PARAMETER;
  Registry& r = registry();
  std::unique_lock lock(r.mutex);
  std::shared_ptr<Queue> q = FindOpen(r, hq);
  if (!q) return ERROR_QUE_INVALID_HANDLE;
  if (ulElement != 0) return ERROR_QUE_ELEMENT_NOT_EXIST;
  if (q->elements.empty() && fWait == DCWW_NOWAIT) return ERROR_QUE_EMPTY;
  r.changed.wait(lock, [&] { return q->closed || !q->elements.empty(); });
  if (q->closed) return ERROR_QUE_INVALID_HANDLE;
  Element e = q->elements.front();
  q->elements.pop_front();
  *pRequest = e.request;
  *pcbData = e.cbData;
  *ppbuf = e.data;
  *ppriority = e.priority;
  return NO_ERROR;
}

APIRET DosQueryQueue(HQUEUE hq, PULONG pcbEntries) {
  if (pcbEntries == nullptr) return ERROR_INVALID_PARAMETER;
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  std::shared_ptr<Queue> q = FindOpen(r, hq);
  if (!q) return ERROR_QUE_INVALID_HANDLE;
  *pcbEntries = static_cast<ULONG>(q->elements.size());
  return NO_ERROR;
}

APIRET DosPurgeQueue(HQUEUE hq) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  std::shared_ptr<Queue> q = FindOpen(r, hq);
  if (!q) return ERROR_QUE_INVALID_HANDLE;
  ReleaseAll(*q);
  return NO_ERROR;
}

APIRET DosCloseQueue(HQUEUE hq) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.byHandle.find(hq);
  if (it == r.byHandle.end()) return ERROR_QUE_INVALID_HANDLE;
  std::shared_ptr<Queue> q = it->second;
  r.byHandle.erase(it);
  q->closed = true;
  ReleaseAll(*q);
  close(q->lockFd);  // frees the name for every process
  r.changed.notify_all();
  return NO_ERROR;
}
