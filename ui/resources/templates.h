// The program's dialog templates: the wizard pages 330 to 341 (in page order) and the
// question dialog 269 (last).
#pragma once

#include <vector>

#include "os2/pm/resources.h"

const std::vector<DLGTEMPLATE>& ProgramDialogs();
