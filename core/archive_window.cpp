/*
 * Defines the one archive window that locator and reader share; it starts without a stream and
 * with size 0.
 */
#include "core/archive_window.h"

ArchiveWindowState ArchiveWindow;
