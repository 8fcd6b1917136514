/* A DLL that tells when it was loaded: loading it writes "<its path>.loaded".
   As a planted copy (bcrypt.dll, dwmapi.dll, ... beside the program) that
   file must never appear; as the WebView2 runtime's DLL its environment entry
   point also writes the profile folder it was handed and fails. */
#include <windows.h>

static HMODULE self;

static void write_marker(const wchar_t* text) {
    wchar_t path[MAX_PATH + 16];
    DWORD length = GetModuleFileNameW(self, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return;
    lstrcatW(path, L".loaded");
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    if (text) WriteFile(file, text, (DWORD)(lstrlenW(text) * sizeof(wchar_t)), &written, NULL);
    CloseHandle(file);
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) {
        self = instance;
        write_marker(NULL);
    }
    return TRUE;
}

__declspec(dllexport) HRESULT STDMETHODCALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    BOOL unknown, int runtime_type, const wchar_t* user_data_folder, void* options, void* handler) {
    (void)unknown, (void)runtime_type, (void)options, (void)handler;
    write_marker(user_data_folder ? user_data_folder : L"");
    return E_FAIL;
}
