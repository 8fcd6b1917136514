#include "webshell/drop_target.hpp"

#include "webshell/com_object.hpp"

#include <ole2.h>
#include <shellapi.h>

#include <utility>

namespace webshell {
namespace {

std::vector<std::filesystem::path> dropped_paths(IDataObject* data) {
    std::vector<std::filesystem::path> paths;
    if (!data) return paths;
    FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium{};
    if (FAILED(data->GetData(&format, &medium))) return paths;
    if (auto* drop = static_cast<HDROP>(::GlobalLock(medium.hGlobal))) {
        const UINT count = ::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
        for (UINT i = 0; i < count; ++i) {
            std::wstring path(::DragQueryFileW(drop, i, nullptr, 0), L'\0');
            ::DragQueryFileW(drop, i, path.data(), static_cast<UINT>(path.size() + 1));
            paths.emplace_back(std::move(path));
        }
        ::GlobalUnlock(medium.hGlobal);
    }
    ::ReleaseStgMedium(&medium);
    return paths;
}

class DropTarget final : public ComObject<IDropTarget, IID_IDropTarget> {
public:
    DropTarget(HWND client, DropHandler handler) : client_(client), handler_(std::move(handler)) {}

    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD, POINTL point, DWORD* effect) override {
        drag_.paths = dropped_paths(data);
        return report(DropPhase::enter, point, effect);
    }
    HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL point, DWORD* effect) override {
        return report(DropPhase::over, point, effect);
    }
    HRESULT STDMETHODCALLTYPE DragLeave() override {
        if (!drag_.paths.empty()) notify(DropPhase::leave);
        drag_ = {};
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD, POINTL point, DWORD* effect) override {
        drag_.paths = dropped_paths(data);
        const HRESULT hr = report(DropPhase::drop, point, effect);
        drag_ = {};
        return hr;
    }

private:
    HRESULT report(DropPhase phase, POINTL point, DWORD* effect) {
        // Only files are taken; a link or a text is refused, so nothing
        // dragged onto the window ever reaches the page.
        const bool files = !drag_.paths.empty();
        if (effect) *effect = files && (*effect & DROPEFFECT_COPY) ? DROPEFFECT_COPY : DROPEFFECT_NONE;
        if (!files) return S_OK;
        drag_.position = POINT{point.x, point.y};
        ::ScreenToClient(client_, &drag_.position);
        notify(phase);
        return S_OK;
    }
    void notify(DropPhase phase) {
        // Nothing throws across the COM boundary.
        try {
            if (handler_) handler_(phase, drag_);
        } catch (...) {
        }
    }

    HWND client_;
    DropHandler handler_;
    DragDrop drag_;
};

HRESULT register_target(HWND window, HWND client, DropHandler handler) {
    auto* target = new DropTarget(client, std::move(handler));
    // RegisterDragDrop keeps its own reference until the target is revoked.
    const HRESULT hr = ::RegisterDragDrop(window, target);
    target->Release();
    return hr;
}

struct ChildSearch {
    HWND client;
    DropHandler handler;
};

BOOL CALLBACK take_child(HWND child, LPARAM lp) {
    const auto* search = reinterpret_cast<const ChildSearch*>(lp);
    DWORD process = 0;
    ::GetWindowThreadProcessId(child, &process);
    // Another process's windows (the browser's own) cannot be taken over.
    if (process != ::GetCurrentProcessId()) return TRUE;
    ::RevokeDragDrop(child);
    (void)register_target(child, search->client, search->handler);
    return TRUE;
}

}  // namespace

HRESULT take_drops(HWND window, DropHandler handler) { return register_target(window, window, std::move(handler)); }

// The web view's windows register their own drop target, which OLE asks
// before the parent's; with its external drop off that target refuses files,
// so the window's own target goes in its place.
void take_drops_over_children(HWND window, DropHandler handler) {
    ChildSearch search{window, std::move(handler)};
    ::EnumChildWindows(window, &take_child, reinterpret_cast<LPARAM>(&search));
}

void revoke_drops(HWND window) { ::RevokeDragDrop(window); }

}  // namespace webshell
