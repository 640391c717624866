// The program's resources: dialog templates, the side pictures and the icons.
//
// RegisterProgramResources makes them known to the window system under the program's own module
// (NULLHANDLE). It runs by itself at program start in every program that links gwq_ui_resources
// (the library's link options keep the registering object); calling it again changes nothing.
#pragma once

void RegisterProgramResources();
extern "C" void gwq_register_ui_resources();
