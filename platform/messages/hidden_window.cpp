/*
 * Provides window classes and windows as records in process memory, behind Win32-style calls, with
 * nothing drawn. A class must be registered before CreateWindowExA can build a window from it; the
 * window then keeps its owner thread, procedure and data slots until DestroyWindow. All of this
 * lives in one table under one mutex. Window procedures are called with that mutex released, so
 * they can call back into these functions.
 */
#include "platform/messages/hidden_window.h"

#include "platform/core/last_error.h"
#include "platform/messages/window_registry.h"
#include "platform/threads/thread_id.h"

#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform {

namespace {

// Held through a unique_ptr so the object never moves: a short string stores its characters inside
// itself, and moving it would leave lpszClassName dangling.
struct WindowClass {
    WNDCLASSA record{};
    std::string name; // record.lpszClassName points here
};

struct Window {
    detail::WindowOwner owner;
    WNDPROC procedure = nullptr;
    std::vector<LONG_PTR> extra;
};

// The mutex guards every other member. Call find with it held, and do not use the returned pointer
// after releasing it, as another thread may erase the window.
class WindowTable {
public:
    std::mutex mutex;
    std::unordered_map<std::string, std::unique_ptr<WindowClass>> classes;
    std::unordered_map<HWND, Window> windows;
    std::uintptr_t nextHandle = 0x10000; // handles are never reused

    Window* find(HWND h)
    {
        auto it = windows.find(h);
        return it == windows.end() ? nullptr : &it->second;
    }
};

WindowTable& table()
{
    static WindowTable* t = new WindowTable; // used by threads that end after static destruction
    return *t;
}

// The slot of a window-data index, or null when the index is outside the window's data.
LONG_PTR* slot(Window& w, int index)
{
    // The index is a byte offset. With 8-byte slots, 0, 8 and 16 select slots 0, 1 and 2, while 4
    // is refused.
    if (index < 0 || index % int(sizeof(LONG_PTR)) != 0)
        return nullptr;
    const std::size_t i = std::size_t(index) / sizeof(LONG_PTR);
    return i < w.extra.size() ? &w.extra[i] : nullptr;
}

// Only its address matters, as a non-null instance handle unique in the process.
char moduleInstance;

} // namespace

namespace detail {

// Copies the owner out under the lock; when the window is unknown, the caller's value is left
// unchanged.
bool FindWindowOwner(HWND window, WindowOwner& owner)
{
    auto& t = table();
    std::lock_guard lock(t.mutex);
    Window* w = t.find(window);
    if (w)
        owner = w->owner;
    return w != nullptr;
}

LRESULT CallWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The procedure is fetched under the lock but called after its release. The mutex is not
    // recursive, so a procedure calling SetWindowLongA would otherwise deadlock.
    WNDPROC procedure = nullptr;
    {
        auto& t = table();
        std::lock_guard lock(t.mutex);
        if (Window* w = t.find(window))
            procedure = w->procedure;
    }
    return procedure ? procedure(window, message, wParam, lParam) : 0;
}

} // namespace detail

HINSTANCE HInstance() { return &moduleInstance; }

ATOM RegisterClassA(const WNDCLASSA* windowClass)
{
    if (!windowClass || !windowClass->lpszClassName || !windowClass->lpfnWndProc ||
        windowClass->cbWndExtra < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto& t = table();
    std::lock_guard lock(t.mutex);
    const std::string name = windowClass->lpszClassName;
    if (t.classes.count(name)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    auto c = std::make_unique<WindowClass>();
    c->record = *windowClass;
    // The record must point at the table's own copy of the name, as the caller's string may not
    // outlive the call. The menu name is cleared so that no pointer to it is kept.
    c->name = name;
    c->record.lpszClassName = c->name.c_str();
    c->record.lpszMenuName = nullptr;
    t.classes.emplace(name, std::move(c));
    // Nothing erases a class, so the count only grows: the first class gets 0xC001, the second
    // 0xC002.
    return ATOM(0xC000 + t.classes.size());
}

BOOL GetClassInfoA(HINSTANCE, const char* className, WNDCLASSA* windowClass)
{
    auto& t = table();
    std::lock_guard lock(t.mutex);
    auto it = className ? t.classes.find(className) : t.classes.end();
    if (it == t.classes.end()) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    // A null windowClass turns the call into a plain test for existence.
    if (windowClass)
        *windowClass = it->second->record;
    return TRUE;
}

HWND CreateWindowExA(DWORD, const char* className, const char*, DWORD, int, int, int, int, HWND,
                     void*, HINSTANCE, void*)
{
    HWND handle = nullptr;
    WNDPROC procedure = nullptr;
    {
        auto& t = table();
        std::lock_guard lock(t.mutex);
        auto it = className ? t.classes.find(className) : t.classes.end();
        if (it == t.classes.end()) {
            SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
            return nullptr;
        }
        Window w;
        w.owner = detail::WindowOwner{GetCurrentThreadId(), detail::OnQtMainThread()};
        w.procedure = procedure = it->second->record.lpfnWndProc;
        const int extra = it->second->record.cbWndExtra;
        // Rounds the byte count up to whole slots and zeroes them: with 8-byte slots, 12 extra
        // bytes give 2 slots.
        w.extra.assign((std::size_t(extra) + sizeof(LONG_PTR) - 1) / sizeof(LONG_PTR), 0);
        handle = reinterpret_cast<HWND>(t.nextHandle++);
        t.windows.emplace(handle, std::move(w));
    }
    // Sent once the window is in the table and the lock is free, so the procedure can already
    // store data under its handle.
    procedure(handle, WM_CREATE, 0, 0);
    return handle;
}

BOOL DestroyWindow(HWND window)
{
    detail::WindowOwner owner;
    if (!detail::FindWindowOwner(window, owner)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Only the thread that created the window may destroy it.
    if (owner.thread != GetCurrentThreadId()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // Comes before the erase so that the procedure can still read its window data while cleaning
    // up.
    detail::CallWindowProcedure(window, WM_DESTROY, 0, 0);
    auto& t = table();
    std::lock_guard lock(t.mutex);
    t.windows.erase(window);
    return TRUE;
}

namespace {

// Runs use(slot) on one index of a window's data under the table's lock; 0 when there is none.
template <class Use>
LONG_PTR withWindowData(HWND window, int index, Use use)
{
    auto& t = table();
    std::lock_guard lock(t.mutex);
    Window* w = t.find(window);
    LONG_PTR* s = w ? slot(*w, index) : nullptr;
    if (!s) {
        // Since 0 can also be a stored value, the last error tells what failed: a bad index on a
        // known window or an unknown handle.
        SetLastError(w ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return use(*s);
}

} // namespace

LONG_PTR SetWindowLongA(HWND window, int index, LONG_PTR value)
{
    return withWindowData(window, index, [value](LONG_PTR& s) {
        const LONG_PTR previous = s;
        s = value;
        return previous;
    });
}

LONG_PTR GetWindowLongA(HWND window, int index)
{
    return withWindowData(window, index, [](LONG_PTR& s) { return s; });
}

// Has no default handling: every message is answered with 0.
LRESULT DefWindowProcA(HWND, UINT, WPARAM, LPARAM) { return 0; }

bool IsWindow(HWND window)
{
    detail::WindowOwner owner;
    return detail::FindWindowOwner(window, owner);
}

// Counts the windows of all threads, not just the caller's.
std::size_t WindowCount()
{
    auto& t = table();
    std::lock_guard lock(t.mutex);
    return t.windows.size();
}

} // namespace platform
