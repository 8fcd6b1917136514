#include "shell/startup.hpp"
#include "webshell/app_handle.hpp"
#include "webshell/stderr.hpp"

#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    // Before anything loads a DLL by name: the delay-loaded system DLLs and
    // every later load come from System32 only, never from the program's own
    // folder, where anything may lie beside a downloaded installer.
    if (!::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32)) {
        webshell::write_stderr_line("fault on the main thread: failed to restrict the DLL search to System32");
        ::ExitProcess(webshell::startup_failure_exit_code);
    }
    shell::entry_point();
}
