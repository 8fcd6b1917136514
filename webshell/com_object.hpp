#pragma once
// The shell's COM plumbing: IUnknown for its own objects of one interface
// (reference counted, deleted with the last reference, which the creator
// holds first), handler objects over a function, and an owned reference.
// Interfaces of our own declarations name their IID as `Interface::iid`.
#include <windows.h>
#include <unknwn.h>

#include <atomic>
#include <functional>
#include <utility>

namespace webshell {

template <typename Interface, const IID& interface_id>
class ComObject : public Interface {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, interface_id)) {
            *out = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

protected:
    virtual ~ComObject() = default;

private:
    std::atomic<ULONG> refs_{1};
};


// Owns one COM reference.
template <typename T>
class com_ptr {
public:
    com_ptr() noexcept = default;
    explicit com_ptr(T* p) noexcept : p_(p) {}  // takes over a reference
    com_ptr(const com_ptr& o) noexcept : p_(o.p_) {
        if (p_) p_->AddRef();
    }
    com_ptr& operator=(com_ptr o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    ~com_ptr() {
        if (p_) p_->Release();
    }
    static com_ptr borrow(T* p) noexcept {
        if (p) p->AddRef();
        return com_ptr(p);
    }
    [[nodiscard]] T* get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    T** put() noexcept {
        *this = com_ptr();
        return &p_;
    }
    template <typename U>
    [[nodiscard]] com_ptr<U> query() const noexcept {
        U* out = nullptr;
        if (p_ && SUCCEEDED(p_->QueryInterface(U::iid, reinterpret_cast<void**>(&out)))) return com_ptr<U>(out);
        return {};
    }

private:
    T* p_ = nullptr;
};

// A handler object of ours: IUnknown plus Invoke, forwarding to a function.
template <typename Interface, typename... Args>
class Callback final : public ComObject<Interface, Interface::iid> {
public:
    explicit Callback(std::function<HRESULT(Args...)> body) : body_(std::move(body)) {}

    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
        // The body may drop the last reference the runtime holds (closing a
        // lost web view does): the handler keeps itself while it runs.
        this->AddRef();
        HRESULT hr = E_FAIL;
        // Nothing throws across the COM boundary.
        try {
            hr = body_(args...);
        } catch (...) {
        }
        this->Release();
        return hr;
    }

private:
    std::function<HRESULT(Args...)> body_;
};

template <typename Interface, typename... Args, typename F>
com_ptr<Interface> callback(F&& body) {
    return com_ptr<Interface>(new Callback<Interface, Args...>(std::function<HRESULT(Args...)>(std::forward<F>(body))));
}

}  // namespace webshell
