#pragma once
// Hidden message windows: a class names a window procedure; a window belongs to the thread that
// created it and its procedure runs only on that thread (through DispatchMessage, or through the
// Qt event loop for windows of the Qt main thread). Windows are never shown.

#include "platform/messages/message_types.h"

#include <cstddef>

namespace platform {

struct WNDCLASSA {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra; // bytes of window data for SetWindowLongA; each index holds a LONG_PTR
    HINSTANCE hInstance;
    void* hIcon;
    void* hCursor;
    void* hbrBackground;
    const char* lpszMenuName;
    const char* lpszClassName;
};

constexpr DWORD WS_EX_TOOLWINDOW = 0x00000080;
constexpr DWORD WS_POPUP = 0x80000000;

// The program's module instance, as HInstance gives it.
HINSTANCE HInstance();

ATOM RegisterClassA(const WNDCLASSA* windowClass); // 0 and ERROR_CLASS_ALREADY_EXISTS if taken
BOOL GetClassInfoA(HINSTANCE instance, const char* className, WNDCLASSA* windowClass);
HWND CreateWindowExA(DWORD exStyle, const char* className, const char* windowName, DWORD style,
                     int x, int y, int width, int height, HWND parent, void* menu,
                     HINSTANCE instance, void* param);
BOOL DestroyWindow(HWND window);

// Window data: index is a byte offset, a multiple of sizeof(LONG_PTR) inside cbWndExtra.
// SetWindowLongA returns the previous value.
LONG_PTR SetWindowLongA(HWND window, int index, LONG_PTR value);
LONG_PTR GetWindowLongA(HWND window, int index);

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// True while the window exists; for tests and the message queues.
bool IsWindow(HWND window);

// Windows that exist now; for the soak and the tests.
std::size_t WindowCount();

} // namespace platform
