// The program's resources: dialog templates, the side pictures and the icons.
//
// RegisterProgramResources makes them known to the window system under the program's own module
// (NULLHANDLE). The program calls it at start-up, before its first dialog; calling it again
// changes nothing.
#pragma once

void RegisterProgramResources();
