/*
 * Reads the stored preferences into one Preferences value and brings its numbers into range for a
 * pass. A single table pairs each stored name with the function that restores one member;
 * LoadPreferences walks it to fill the value, and StoredPreferenceNames lists its names in the
 * same order. A restore function writes its member only when the stored text is present and
 * usable, so the first-run value stays otherwise.
 */
#include "session/preferences.h"

#include "platform/core/service.h"
#include "platform/registry/registry.h"
#include "platform/registry/value_text.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

// A line edit keeps at most this many characters of a restored text.
constexpr int MaxEditLength = 32767;
// A longer address is no check's: the HTTP check refuses it anyway.
constexpr int MaxCheckAddressLength = 2048;

using platform::ERegistryException;
using platform::RegValue;
using platform::RegValues;

// The stored value's text, trimmed; none when it is missing. A value of another type is an
// error, as the settings store's reader says it.
std::optional<QString> storedText(const RegValues& values, const std::string& name)
{
    const RegValue* v = platform::FindRegValue(values, name);
    if (!v)
        return std::nullopt;
    if (!v->isText())
        throw ERegistryException("Invalid data type for '" + name + "'");
    return QString::fromStdString(platform::TrimBlanks(v->data));
}

// A spin edit's restore: a decimal, rounded into its range.
void restoreNumber(const RegValues& values, const NumberPreference& pref, int& value)
{
    // The lookup joins field and property with an underscore, "spinSize_Value", while the table
    // lists the same entry as "spinSize.Value".
    const auto text = storedText(values, std::string(pref.field) + "_Value");
    if (!text)
        return;
    // Bounding comes before the cast, so a huge number cannot overflow int: for spinSize 12000
    // becomes 9999, 0 becomes 1 and 32.5 rounds to 33. Text that does not parse leaves value as it
    // was.
    if (const auto v = platform::ParseDecimal(text->toStdString()))
        value = static_cast<int>(std::round(std::fmin(std::fmax(*v, pref.min), pref.max)));
}

void restoreSwitch(const RegValues& values, const char* field, bool& value)
{
    const auto text = storedText(values, std::string(field) + "_Checked");
    if (!text)
        return;
    // Any other word, or an empty text, keeps the value already there.
    if (text->compare(u"True", Qt::CaseInsensitive) == 0)
        value = true;
    else if (text->compare(u"False", Qt::CaseInsensitive) == 0)
        value = false;
}

// An entry with an empty restore is still listed by name, but LoadPreferences passes over it.
struct StoredEntry {
    const char* name; // "component.Property"
    std::function<void(const RegValues&, Preferences&)> restore;
};

template <bool Preferences::*Member>
StoredEntry switchEntry(const char* name, const char* field)
{
    return {name, [field](const RegValues& v, Preferences& p) { restoreSwitch(v, field, p.*Member); }};
}

// The closure keeps a reference to pref and lives in a static table, so pref must have static
// storage, as the prefs constants do; a temporary would dangle.
template <int Preferences::*Member>
StoredEntry numberEntry(const char* name, const NumberPreference& pref)
{
    return {name, [&pref](const RegValues& v, Preferences& p) { restoreNumber(v, pref, p.*Member); }};
}

void restoreTarget(const RegValues& values, Preferences& p)
{
    if (const auto text = storedText(values, "edTarget_Text"))
        p.target = text->left(MaxEditLength);
}

void restoreCheckAddress(const RegValues& values, Preferences& p)
{
    if (const auto text = storedText(values, "edCheckAddress_Text"))
        p.checkAddress = text->left(MaxCheckAddressLength);
}

// In the order of the designed page, then the preferences added after it; "start at login" is
// the autostart entry's, not a value of this record.
const std::vector<StoredEntry>& storedEntries()
{
    // Built once, at the first call. A switch's name stands twice in its line, with ".Checked" for
    // the list and bare for the lookup, so both must change together.
    static const std::vector<StoredEntry> entries = {
        switchEntry<&Preferences::populateAtStart>("chkPopulateAtStart.Checked", "chkPopulateAtStart"),
        switchEntry<&Preferences::startMinimised>("chkStartMinimised.Checked", "chkStartMinimised"),
        switchEntry<&Preferences::toTray>("chkToTray.Checked", "chkToTray"),
        switchEntry<&Preferences::testAfterPop>("chkTestAfterPop.Checked", "chkTestAfterPop"),
        {"edTarget.Text", restoreTarget},
        numberEntry<&Preferences::pingSize>("spinSize.Value", prefs::PingSize),
        numberEntry<&Preferences::timeOutMs>("spinTimeOut.Value", prefs::TimeOutMs),
        numberEntry<&Preferences::ttl>("spinTTL.Value", prefs::Ttl),
        switchEntry<&Preferences::timedTesting>("chkTimedTesting.Checked", "chkTimedTesting"),
        numberEntry<&Preferences::warnSensitivity>("spinWarnSensitivity.Value", prefs::WarnSensitivity),
        switchEntry<&Preferences::warnOnManual>("chkWarnOnManual.Checked", "chkWarnOnManual"),
        numberEntry<&Preferences::testSpeedSecs>("spinTestSpeed.Value", prefs::TestSpeedSecs),
        switchEntry<&Preferences::restoreOnWarn>("chkRestoreOnWarn.Checked", "chkRestoreOnWarn"),
        {"chkStartAtLogin.Checked", nullptr},
        numberEntry<&Preferences::warnAfterPasses>("spinWarnAfter.Value", prefs::WarnAfterPasses),
        switchEntry<&Preferences::warnSlowReply>("chkWarnSlowReply.Checked", "chkWarnSlowReply"),
        numberEntry<&Preferences::slowReplyMs>("spinSlowReplyMs.Value", prefs::SlowReplyMs),
        switchEntry<&Preferences::tellRecovery>("chkTellRecovery.Checked", "chkTellRecovery"),
        {"edCheckAddress.Text", restoreCheckAddress},
    };
    return entries;
}

// The placement values that the store reads before the preferences: one that is not text stops
// the restore there.
void checkPlacementTypes(const RegValues& values)
{
    // Called only for the exception: the texts are dropped, and a missing value passes.
    for (const char* name : {"Flags", "MinMaxPos", "NormPos", "PixelsPerInch"})
        storedText(values, name);
}

} // namespace

// std::clamp is undefined when min exceeds max, so such a range returns the value unchanged.
int NumberPreference::clamp(int value) const { return max >= min ? std::clamp(value, min, max) : value; }

Preferences Preferences::UseDefaults()
{
    Preferences p;
    p.restoreOnWarn = true;
    p.populateAtStart = true;
    return p;
}

Preferences Preferences::clamped() const
{
    // Starting from a full copy carries the switches and texts over. A new number needs its own
    // line here, or it reaches a pass unbounded.
    Preferences p = *this;
    p.pingSize = prefs::PingSize.clamp(pingSize);
    p.timeOutMs = prefs::TimeOutMs.clamp(timeOutMs);
    p.ttl = prefs::Ttl.clamp(ttl);
    p.testSpeedSecs = prefs::TestSpeedSecs.clamp(testSpeedSecs);
    p.warnSensitivity = prefs::WarnSensitivity.clamp(warnSensitivity);
    p.warnAfterPasses = prefs::WarnAfterPasses.clamp(warnAfterPasses);
    p.slowReplyMs = prefs::SlowReplyMs.clamp(slowReplyMs);
    return p;
}

AlertRules Preferences::alertRules() const
{
    const Preferences p = clamped();
    AlertRules rules;
    rules.failingInARow = p.warnAfterPasses;
    // The bound is assigned only with the switch on; PassSession::facts turns an absent one into
    // 0.
    if (p.warnSlowReply)
        rules.slowerThanMs = p.slowReplyMs;
    rules.tellRecovery = p.tellRecovery;
    rules.warnOnManual = p.warnOnManual;
    return rules;
}

const QStringList& StoredPreferenceNames()
{
    static const QStringList names = [] {
        QStringList list;
        for (const StoredEntry& entry : storedEntries())
            list << QString::fromLatin1(entry.name);
        return list;
    }();
    return names;
}

Preferences LoadPreferences(const std::string& appKeyPath, const std::string& formKeyPath)
{
    platform::Registry& registry = platform::service<platform::Registry>();
    registry.createKey(appKeyPath); // as the store opens it
    // A key that yields nothing becomes an empty set, and each preference then keeps its first-run
    // value.
    const RegValues values = registry.readKey(formKeyPath).value_or(RegValues{});
    Preferences p;
    const auto version = storedText(values, "FormVersion");
    // toInt gives 0 for text that is no number, so only a negative version such as "-1" ends here;
    // a missing one goes on.
    if (version && version->toInt() < 0)
        return p; // kept by an older form than ours: the store restores nothing
    // Outside the try below, so a placement value of the wrong type leaves this function as an
    // exception before any preference is restored.
    checkPlacementTypes(values);
    for (const StoredEntry& entry : storedEntries()) {
        if (!entry.restore)
            continue;
        // The try encloses one entry at a time: a value of the wrong type throws before its member
        // is written, and the remaining entries are still restored.
        try {
            entry.restore(values, p);
        } catch (const ERegistryException&) {
        }
    }
    return p;
}
