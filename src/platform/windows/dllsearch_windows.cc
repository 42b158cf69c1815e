// Where the process looks for DLLs: in System32 only.
//
// A DLL named without a folder is looked for in the exe's own folder first, then in System32, the
// Windows folder, the working directory and PATH. Only the KnownDLLs (kernel32, advapi32,
// ws2_32 ...) are always taken from System32; a bcrypt.dll, crypt32.dll or iphlpapi.dll placed
// beside the exe (a Downloads folder) or in the working directory would be loaded in place of the
// system's and run with the rights of whoever started the program.
//
// Two kinds of loads, two protections:
// - The DLLs that the exe imports are mapped by the loader before any code of the process runs;
//   that search can be limited only by the DependentLoadFlags of the exe's load configuration
//   directory, which this toolchain's linker does not emit. They stay in the standard order.
// - Every DLL loaded at run time (LoadLibrary by us, by libcurl, or by a system DLL on our behalf
//   without a full path) follows the process's default directories, which the constructor below
//   sets to System32 alone, before main and ahead of the constructors of default priority.
//
// The constructor is linked into the exe through its symbol (see src/CMakeLists.txt), as nothing
// else refers to it.
#include <windows.h>

// Priority 101, the first one open to programs: it runs ahead of every constructor of default
// priority, ours and the libraries' (the C runtime runs them from its start-up, before main).
extern "C" __attribute__((constructor(101))) void cv_dll_search_system32() {
  // (it cannot fail on Windows 10 with a valid flag; there is nothing to report to this early)
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
}
