// Internal to ui/: the headers of the other subsystems the wizard calls (installation engine,
// extraction, update check, probes), gathered so the wizard's files include one list.
#pragma once

#include "engine/config_sys.h"
#include "engine/desktop_objects.h"
#include "engine/extract.h"
#include "engine/install_log.h"
#include "engine/install_thread.h"
#include "probe/environment.h"
#include "probe/pci_detect.h"
#include "update/update_check.h"
