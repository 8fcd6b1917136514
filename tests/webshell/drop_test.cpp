// Files dragged onto the window under Wine + Xvfb: OLE's own drag loop
// (DoDragDrop) over the real window, with the pointer put over it. Enter,
// over, drop and leave reach the application's window-event hook with the
// paths and the position; drags without files are refused and not reported;
// the window takes drops over the windows inside it (the web view's) too.
#include "one_window.hpp"

#include "webshell/app.hpp"

#include <gtest/gtest.h>

#include <ole2.h>
#include <shlobj.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using webshell::WindowEventKind;

// A drag's data: the files as CF_HDROP, or a plain text.
class Data final : public IDataObject {
public:
    // An empty list makes the object offer CF_UNICODETEXT instead of CF_HDROP, which is how a drag
    // without files is built.
    explicit Data(std::vector<std::wstring> files) : files_(std::move(files)) {}

    // Only IUnknown and IDataObject are answered, and both map to this same object.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDataObject)) {
            *out = this;
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The counts are fixed and Release never deletes. The object lives on the caller's stack for
    // the whole DoDragDrop call, which returns only when the drag ends.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    // Each call allocates a new HGLOBAL. With pUnkForRelease null, the receiver frees it with
    // ReleaseStgMedium.
    HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
        if (QueryGetData(format) != S_OK) return DV_E_FORMATETC;
        medium->tymed = TYMED_HGLOBAL;
        medium->pUnkForRelease = nullptr;
        medium->hGlobal = files_.empty() ? text() : hdrop();
        return medium->hGlobal ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override {
        // A request is accepted only when its tymed includes TYMED_HGLOBAL and its clipboard
        // format is the single one this object offers.
        if (!format || !(format->tymed & TYMED_HGLOBAL)) return DV_E_FORMATETC;
        return format->cfFormat == this->format().cfFormat ? S_OK : DV_E_FORMATETC;
    }
    // ptd is cleared as the interface requires even when the call fails, so the caller never reads
    // an uninitialised pointer.
    HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
        out->ptd = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    // Only reading directions are listed. The shell helper builds a one-entry enumerator from a
    // stack array.
    HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) override {
        if (direction != DATADIR_GET) return E_NOTIMPL;
        FORMATETC formats[] = {format()};
        return ::SHCreateStdEnumFmtEtc(1, formats, out);
    }
    HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

private:
    FORMATETC format() const {
        // lindex -1 asks for the whole content, and the format follows whether there are files.
        return {static_cast<CLIPFORMAT>(files_.empty() ? CF_UNICODETEXT : CF_HDROP), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    }
    HGLOBAL hdrop() const {
        std::wstring list;
        // CF_HDROP needs each path terminated and the list closed with an extra terminator. For
        // example, {L"a", L"bc"} gives "a\0bc\0\0", which is 6 wide characters.
        for (const auto& f : files_) list += f + L'\0';
        list += L'\0';
        // With that example the size is sizeof(DROPFILES) + 12 bytes. GMEM_ZEROINIT leaves the
        // header's point and fNC fields at zero.
        const SIZE_T size = sizeof(DROPFILES) + list.size() * sizeof(wchar_t);
        HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
        auto* drop = static_cast<DROPFILES*>(::GlobalLock(memory));
        // pFiles is the offset from the header to the list, which starts right after it. fWide
        // marks the list as UTF-16.
        drop->pFiles = sizeof(DROPFILES);
        drop->fWide = TRUE;
        std::memcpy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), list.data(), list.size() * sizeof(wchar_t));
        ::GlobalUnlock(memory);
        return memory;
    }
    static HGLOBAL text() {
        const wchar_t link[] = L"https://example.com/";
        // sizeof on the array includes its terminating L'\0', so the copied text is terminated.
        HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, sizeof link);
        std::memcpy(::GlobalLock(memory), link, sizeof link);
        ::GlobalUnlock(memory);
        return memory;
    }
    std::vector<std::wstring> files_;
};

// The user's side of the drag: moves on for `moves` steps, then drops or
// lets go outside (cancel).
class Source final : public IDropSource {
public:
    // moves is how many QueryContinueDrag calls keep the drag going, and end is the result
    // returned once they are used up.
    Source(int moves, HRESULT end) : moves_(moves), end_(end) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDropSource)) {
            *out = this;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    // The post-increment counts every call. With moves 2, calls 0 and 1 return S_OK and the third
    // returns end, which is DRAGDROP_S_DROP or DRAGDROP_S_CANCEL.
    HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL, DWORD) override { return calls_++ < moves_ ? S_OK : end_; }
    // Returning DRAGDROP_S_USEDEFAULTCURSORS leaves the cursor to OLE.
    HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }

private:
    int moves_;
    HRESULT end_;
    int calls_ = 0;
};

// A copy of one drag event's kind, paths and position, kept after the hook returns.
struct Seen {
    WindowEventKind kind;
    std::vector<std::filesystem::path> paths;
    POINT position;
};

// Filters out the window's other events, such as focus or close, so each test sees only the drag
// sequence.
bool is_drag(WindowEventKind kind) {
    return kind == WindowEventKind::drag_entered || kind == WindowEventKind::drag_over || kind == WindowEventKind::dropped ||
           kind == WindowEventKind::drag_left;
}


// Puts the pointer at a point of the window's client area.
void point_at(HWND window, POINT client) {
    ::ClientToScreen(window, &client);
    ::SetCursorPos(client.x, client.y);
}

// Runs the application and, in its setup hook, `drag` with window "main";
// returns the drag events that reached the window-event hook.
std::vector<Seen> drag_events(const std::function<void(webshell::Window&)>& drag) {
    std::vector<Seen> seen;
    auto app = webshell::Builder()
                   .without_webview()
                   .on_window_event([&](webshell::WindowControl&, webshell::WindowEvent& e) {
                       // e.drag_drop() is read only for the four drag kinds that passed is_drag.
                       if (is_drag(e.kind())) seen.push_back({e.kind(), e.drag_drop().paths, e.drag_drop().position});
                   })
                   .setup([&](webshell::RunningApp& a) -> std::expected<void, std::string> {
                       // DoDragDrop runs its own modal loop inside the setup hook, so the hook's
                       // drag events arrive before setup returns.
                       drag(*a.native_window("main"));
                       // The exit code is requested after the drag has finished, so run() ends
                       // with 0 once setup returns.
                       a.request_exit(0);
                       return {};
                   })
                   .build(shell_test_settings::one_window());
    // EXPECT rather than ASSERT, because gtest's ASSERT macros only compile in functions returning
    // void, and this function returns seen.
    EXPECT_TRUE(app.has_value());
    if (app) {
        EXPECT_EQ((*app)->run(), 0);
    }
    return seen;
}

// Non-ASCII letters and a space in the paths check that the UTF-16 list arrives unchanged as
// filesystem paths.
const std::vector<std::wstring> files = {L"C:\\users\\Público\\Downloads\\ação.aepx", L"C:\\temp\\two files\\b.txt"};

TEST(WindowDrop, FilesDroppedOnTheWindowReachItsEventHookWithPathsAndPosition) {
    DWORD effect = 0;
    HRESULT result = E_FAIL;
    const auto seen = drag_events([&](webshell::Window& main) {
        point_at(main.hwnd(), {100, 60});
        Data data(files);
        Source source(2, DRAGDROP_S_DROP);
        result = ::DoDragDrop(&data, &source, DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK, &effect);
    });
    EXPECT_EQ(result, DRAGDROP_S_DROP);
    // Copy, move and link are all offered, yet copy is the only effect the window reports back.
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
    // At least drag_entered and dropped are expected. The number of drag_over events in between
    // depends on OLE's loop.
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen.front().kind, WindowEventKind::drag_entered);
    EXPECT_EQ(seen.back().kind, WindowEventKind::dropped);
    for (const Seen& s : seen) {
        EXPECT_NE(s.kind, WindowEventKind::drag_left);
        EXPECT_EQ(s.paths, (std::vector<std::filesystem::path>(files.begin(), files.end())));
        // A tolerance of 1 pixel covers rounding between the client point set here and the
        // position the event reports.
        EXPECT_NEAR(s.position.x, 100, 1);
        EXPECT_NEAR(s.position.y, 60, 1);
    }
}

TEST(WindowDrop, ADragThatEndsOutsideLeavesAndADragWithoutFilesIsRefusedUnreported) {
    DWORD effect = 0;
    auto seen = drag_events([&](webshell::Window& main) {
        point_at(main.hwnd(), {20, 30});
        Data data(files);
        Source source(2, DRAGDROP_S_CANCEL);
        ::DoDragDrop(&data, &source, DROPEFFECT_COPY, &effect);
    });
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen.front().kind, WindowEventKind::drag_entered);
    // A cancelled drag ends with drag_left, and no event is reported as dropped.
    EXPECT_EQ(seen.back().kind, WindowEventKind::drag_left);
    EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [](const Seen& s) { return s.kind == WindowEventKind::dropped; }), 0);

    // effect starts as COPY so the check below only passes if the window overwrote it with
    // DROPEFFECT_NONE.
    effect = DROPEFFECT_COPY;
    seen = drag_events([&](webshell::Window& main) {
        point_at(main.hwnd(), {20, 30});
        // An empty file list makes the data object offer only text.
        Data link({});
        Source source(2, DRAGDROP_S_DROP);
        ::DoDragDrop(&link, &source, DROPEFFECT_COPY | DROPEFFECT_LINK, &effect);
    });
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE)) << "a link was taken";
    // A drag without files produces no events at all, not even drag_entered or drag_left.
    EXPECT_TRUE(seen.empty());
}

// A drop target of a window inside the shell's one, as a web view registers
// on its own window; it refuses everything and counts what it was asked.
class StandIn final : public IDropTarget {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDropTarget)) {
            *out = this;
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject*, DWORD, POINTL, DWORD* effect) override { return refuse(effect); }
    HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD* effect) override { return refuse(effect); }
    HRESULT STDMETHODCALLTYPE DragLeave() override { return refuse(nullptr); }
    HRESULT STDMETHODCALLTYPE Drop(IDataObject*, DWORD, POINTL, DWORD* effect) override { return refuse(effect); }
    // Counts every call to the four IDropTarget methods. The test expects 0.
    int asked = 0;

private:
    // Every call returns S_OK with DROPEFFECT_NONE, so whoever asks is told the drop is refused.
    // DragLeave has no effect to set, so it passes nullptr.
    HRESULT refuse(DWORD* effect) {
        ++asked;
        if (effect) *effect = DROPEFFECT_NONE;
        return S_OK;
    }
};

TEST(WindowDrop, TheWindowTakesDropsOverTheWindowsInsideIt) {
    StandIn web_view;
    HWND inner = nullptr;
    const auto seen = drag_events([&](webshell::Window& main) {
        const RECT client = main.client_rect();
        // A class of its own: a static control is transparent to the pointer.
        WNDCLASSW wc{};
        // DefWindowProcW gives a plain window that hit-testing does not pass through, so the
        // pointer lands on it rather than on "main".
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.lpszClassName = L"drop_test_inner";
        ::RegisterClassW(&wc);
        // The child covers the whole client area, so the point (150, 90) falls inside it.
        inner = ::CreateWindowExW(0, L"drop_test_inner", L"", WS_CHILD | WS_VISIBLE, 0, 0, client.right, client.bottom, main.hwnd(),
                                  nullptr, ::GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(inner, nullptr);
        // The child gets its own drop target, so without the next call OLE would consult StandIn
        // rather than "main".
        ASSERT_EQ(::RegisterDragDrop(inner, &web_view), S_OK);
        // Called after the child's target is registered. The test then expects StandIn never to be
        // asked and the drop to reach "main".
        main.take_drops_over_children();
        point_at(main.hwnd(), {150, 90});
        Data data(files);
        Source source(2, DRAGDROP_S_DROP);
        DWORD effect = 0;
        // The drop succeeds even though StandIn refuses everything, so the drop was handled by the
        // outer window.
        EXPECT_EQ(::DoDragDrop(&data, &source, DROPEFFECT_COPY, &effect), DRAGDROP_S_DROP);
        ::RevokeDragDrop(inner);
    });
    EXPECT_EQ(web_view.asked, 0);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().kind, WindowEventKind::dropped);
    // The reported position is in the client coordinates of "main", matching the point where the
    // pointer was placed over the child.
    EXPECT_NEAR(seen.back().position.x, 150, 1);
    EXPECT_NEAR(seen.back().position.y, 90, 1);
}

}  // namespace
