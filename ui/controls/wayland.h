#pragma once
// Whether the application shows through a Wayland compositor, where a client can neither place,
// raise nor un-minimise its own windows.

bool OnWayland();
