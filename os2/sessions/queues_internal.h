// The session manager's side door into the queues of this process. Internal to os2/sessions.
#pragma once

#include <string>

#include "os2/os2def.h"

namespace os2::sessions {

// The name as the queue registry keeps it (upper case), or empty when it is no queue name.
std::string CanonicalQueueName(const char* name);

// True when this process has created a queue of that canonical name and not closed it yet.
bool QueueExists(const std::string& canonicalName);

// Adds an element to the queue of that canonical name, if it still exists; the element takes
// ownership of data (allocated with AllocateElementMemory) either way.
void WriteToNamedQueue(const std::string& canonicalName, PID writer, ULONG request, ULONG cbData, void* data);

}  // namespace os2::sessions
