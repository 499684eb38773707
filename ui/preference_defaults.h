#pragma once
// The Preferences page's values: a first run starts with them, and "Use Defaults" sets them
// again. The alerts' defaults give the designed alert exactly.

constexpr int DefaultPingSize = 32;
constexpr int DefaultTimeOutMs = 5000;
constexpr int DefaultTtl = 150;
constexpr int DefaultTestSpeedSecs = 60;
constexpr int DefaultWarnSensitivity = 3;

constexpr int DefaultWarnAfterPasses = 1;
constexpr bool DefaultWarnSlowReply = false;
constexpr int DefaultSlowReplyMs = 1000;
constexpr bool DefaultTellRecovery = false;
