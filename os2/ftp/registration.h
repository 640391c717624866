// Registration of the FTP client library with the emulated module registry.
#pragma once

// Registers "FTPAPI" with its entry "ftpget". Runs by itself at program start (a static
// initializer beside ftpget); the library's link options keep that object in every program
// linking it. Whether the module is present is system.ini's decision. Safe to call again.
extern "C" void gwq_register_os2_ftp();
