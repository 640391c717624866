// The wizard's message boxes and question dialog behind the reporting services of core/report.h.
//
// Every box belongs to the desktop and carries the package caption as its title.
#pragma once

#include "core/installer_state.h"  // ErrorKind
#include "core/report.h"           // ReportError, ReportNotice, AskQuestion

// Makes ReportError, ReportNotice and AskQuestion show the wizard's boxes: a system-modal error
// box, a movable information box and the Yes / No / All / Cancel dialog 269. The program calls
// it once at start-up, before anything can be reported.
void UseWizardDialogs();
