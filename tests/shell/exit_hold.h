/* The test hosts' end held open, so a test can look at what the program left
   behind while its process still exists.

   With CORVINDLE_TEST_EXIT_HOLD set, tray-window-host loads exit-hold.dll.
   When its process ends, the DLL's detach (after the program's own end ran,
   before the process is gone) sets the event "<prefix><pid>-ending" and
   waits up to 30 s for "<prefix><pid>-release". Both events are made by the
   test; a process without them ends at once. Shared by C and C++. */
#pragma once

#define EXIT_HOLD_VARIABLE L"CORVINDLE_TEST_EXIT_HOLD"
#define EXIT_HOLD_DLL L"exit-hold.dll"
#define EXIT_HOLD_PREFIX L"Local\\corvindle-exit-hold-"
#define EXIT_HOLD_ENDING L"-ending"
#define EXIT_HOLD_RELEASE L"-release"
