/*
 * Gives the messaging code its common types: MSG is the record that posting fills and GetMessage
 * copies out by value.
 */
#pragma once
// Window handles, the message record and the message numbers the system uses.

#include "platform/core/win_types.h"

namespace platform {

struct HWND__;
using HWND = HWND__*;
using LONG_PTR = std::intptr_t;
using ATOM = WORD;

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
};

using WNDPROC = LRESULT (*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_USER = 0x0400;

inline constexpr WORD LOWORD(LPARAM v) { return WORD(std::uintptr_t(v) & 0xFFFF); }
inline constexpr WORD HIWORD(LPARAM v) { return WORD((std::uintptr_t(v) >> 16) & 0xFFFF); }
// Widening high to DWORD first keeps the shift unsigned, where a promoted int could overflow.
// MAKELPARAM(0x1234, 0xABCD) gives 0xABCD1234, which LOWORD and HIWORD split again.
inline constexpr LPARAM MAKELPARAM(WORD low, WORD high) { return LPARAM(DWORD(low) | (DWORD(high) << 16)); }

} // namespace platform
