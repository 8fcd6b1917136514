// A DLL: signed like an installer, but no program CreateProcessW can start.
#include <windows.h>

extern "C" __declspec(dllexport) int corvindle_test_export() { return 0; }
