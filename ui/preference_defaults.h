#pragma once
// The Preferences page's values as designed: a first run starts with them, and "Use Defaults"
// sets them again.

constexpr int DefaultPingSize = 32;
constexpr int DefaultTimeOutMs = 5000;
constexpr int DefaultTtl = 150;
constexpr int DefaultTestSpeedSecs = 60;
constexpr int DefaultWarnSensitivity = 3;
