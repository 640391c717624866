/*
 * Keeps the process-wide table of devices, keyed by normalised name. Registration and look-up both
 * go through DeviceKey, so different spellings meet at one entry, and each access holds the
 * registry's mutex.
 */
#include "os2/emu/devices.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "os2/emu/device_table.h"
#include "os2/emu/ini.h"

namespace os2::emu {

namespace {

struct Registry {
  std::mutex mutex;
  std::map<std::string, DeviceCallbacks> devices;
};

// Created on first use, so static initializers elsewhere can register in any order. It is never
// deleted and stays usable during program exit.
Registry& TheRegistry() {
  static Registry* r = new Registry;
  return *r;
}

}  // namespace

std::string DeviceKey(std::string_view name) {
  std::string upper = UpperAscii(name);
  // Slashes are turned before the prefix test, so "/dev/dos$" also becomes "DOS$".
  for (char& c : upper)
    if (c == '/') c = '\\';
  if (upper.rfind("\\DEV\\", 0) == 0) upper.erase(0, 5);
  return upper;
}

void RegisterDevice(std::string_view name, DeviceCallbacks callbacks) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  r.devices[DeviceKey(name)] = std::move(callbacks);
}

void UnregisterDevice(std::string_view name) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  r.devices.erase(DeviceKey(name));
}

bool DeviceRegistered(std::string_view name) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  return r.devices.count(DeviceKey(name)) != 0;
}

namespace internal {

std::optional<DeviceCallbacks> FindDevice(std::string_view name) {
  // Only names without a drive can be devices; "C:\DEV\DOS$" is a file.
  if (name.size() >= 2 && name[1] == ':') return std::nullopt;
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  auto it = r.devices.find(DeviceKey(name));
  if (it == r.devices.end()) return std::nullopt;
  // The callbacks are copied under the lock, so the caller can run them without it, even after the
  // device is unregistered.
  return it->second;
}

}  // namespace internal

}  // namespace os2::emu
