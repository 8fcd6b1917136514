/* Holds the end of the process that loaded it: see exit_hold.h. */
#include "exit_hold.h"

#include <windows.h>

#include <stdio.h>

static HANDLE open_event(DWORD access, const wchar_t* suffix) {
    wchar_t name[128];
    /* The name joins prefix, this process's id and suffix, as the test names its events. */
    swprintf(name, 128, L"%ls%lu%ls", EXIT_HOLD_PREFIX, GetCurrentProcessId(), suffix);
    return OpenEventW(access, FALSE, name);
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)instance;
    (void)reserved;
    /* Attach and thread events pass through. */
    if (reason != DLL_PROCESS_DETACH) return TRUE;
    HANDLE ending = open_event(EVENT_MODIFY_STATE, EXIT_HOLD_ENDING);
    HANDLE release = open_event(SYNCHRONIZE, EXIT_HOLD_RELEASE);
    /* Without either event nothing is waited for. */
    if (ending && release) {
        SetEvent(ending);
        /* At most 30 s, even if the test never releases. */
        WaitForSingleObject(release, 30000);
    }
    if (ending) CloseHandle(ending);
    if (release) CloseHandle(release);
    return TRUE;
}
