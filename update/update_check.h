// The check for another release on the vendor's FTP server, run on a thread of its own from the
// update page of the wizard.
#pragma once

// Flags the wizard's page rules read (0 or 1).
extern int UpdateCheckRunning;    // set by the wizard when it starts the check; cleared at its end
extern int NewerReleaseFound;     // the last check found a release other than this one
extern int UpdateCheckConcluded;  // the last check ended without another release (or failed)

// The built-in settings of the check (build settings GWQ_UPDATE_SERVER, GWQ_UPDATE_PASSWORD).
extern const char UpdateServer[];
extern const char UpdatePassword[];

// Fetches "/update/gwqos2.ini" into the boot drive's root as "gwqos2.ini", reads its version,
// date and location lines into %WEB_VER%, %WEB_DATE%, %WEB_LOCATION1..4%, then moves the wizard
// on: CurrentPage + 1 with NewerReleaseFound for another release, CurrentPage + 3 with
// UpdateCheckConcluded for the same release or a failed check (after the failure message, with
// InstallStatus and ErrorKind restored). Either way it enables Next and Exit Installation of
// WizardWindow and sends it the Next command.
void UpdateCheckThread();

// UpdateCheckThread in the form _beginthread starts (the argument is not used).
void UpdateCheckThreadEntry(void* unused);
