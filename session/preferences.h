#pragma once
// The preferences as one value: each number's range, step, width and default in one table, the
// clamp that a pass applies, and the names and order under which the settings store keeps them
// (stored files rely on both, so neither changes). The Preferences page edits this value; a pass
// and `--check` read it.

#include "pingtest/alert_rules.h"

#include <QString>
#include <QStringList>

#include <array>
#include <string>

// A numeric preference: its field's name, range, step, width in digits and first-run value.
struct NumberPreference {
    const char* field;
    int min;
    int max;
    int step;
    int maxLength;
    int defaultValue;

    // A value brought into the range; what a pass uses while a text is still being typed.
    int clamp(int value) const;
};

namespace prefs {
// The ping's time-out is the page's 5000 ms: the echo client's own 4000 ms never acts, since
// every request is given the page's value.
inline constexpr NumberPreference PingSize{"spinSize", 1, 9999, 8, 4, 32};
inline constexpr NumberPreference TimeOutMs{"spinTimeOut", 1, 99999, 1000, 5, 5000};
inline constexpr NumberPreference Ttl{"spinTTL", 1, 9999, 50, 4, 150};
inline constexpr NumberPreference TestSpeedSecs{"spinTestSpeed", 10, 600, 10, 3, 60};
inline constexpr NumberPreference WarnSensitivity{"spinWarnSensitivity", 0, 3, 1, 1, 3};
inline constexpr NumberPreference WarnAfterPasses{"spinWarnAfter", 1, MaxFailingInARow, 1, 2, 1};
inline constexpr NumberPreference SlowReplyMs{"spinSlowReplyMs", 1, MaxSlowReplyMs, 100, 5, 1000};

// The timer's interval before the stored speed is applied.
inline constexpr int FirstTimerIntervalMs = 10000;
} // namespace prefs

struct Preferences {
    int pingSize = prefs::PingSize.defaultValue;
    int timeOutMs = prefs::TimeOutMs.defaultValue;
    int ttl = prefs::Ttl.defaultValue;
    int testSpeedSecs = prefs::TestSpeedSecs.defaultValue;
    int warnSensitivity = prefs::WarnSensitivity.defaultValue;
    int warnAfterPasses = prefs::WarnAfterPasses.defaultValue;
    bool warnSlowReply = false;
    int slowReplyMs = prefs::SlowReplyMs.defaultValue;
    bool tellRecovery = false;
    bool warnOnManual = false;
    // A first run leaves these two off; "Use Defaults" turns them on, as the page always did.
    bool restoreOnWarn = false;
    bool populateAtStart = false;
    bool toTray = true;
    bool startMinimised = false;
    bool testAfterPop = false;
    bool timedTesting = false;
    QString target;
    // An "http://" connectivity-check address for the diagnosis where NetworkManager does not
    // check; "" asks none (then only the target's web port is tried).
    QString checkAddress;

    // What "Use Defaults" sets: the first-run values with those two switches on.
    static Preferences UseDefaults();

    // Every number brought into its range.
    Preferences clamped() const;

    AlertRules alertRules() const;
};

// The stored entries ("component.Property"), in the order the settings store writes them.
const QStringList& StoredPreferenceNames();

// The preferences as the settings store restores them from the window's key
// ("Software\<program>\TfrmMain"): each value that is text and converts replaces the first-run
// one, others are skipped. Throws as the store's restore does when the registry cannot be read.
Preferences LoadPreferences(const std::string& appKeyPath, const std::string& formKeyPath);
