/*
 * Turns a diagnosis into an exit code and aligned terminal text. PrintDiagnosisText puts one
 * overall mark before the headline and lays the layers out through Columns, which measures all
 * rows before padding them and blanks control characters.
 */
#include "app/check_report.h"

#include <algorithm>
#include <cstring>
#include <ostream>

namespace {

constexpr std::size_t kGap = 2;

// Characters on the terminal: UTF-8 continuation bytes take no column of their own.
std::size_t displayWidth(const std::string& text)
{
    // "é" is the bytes C3 A9: C3 counts, A9 is a continuation byte, so the width is 1.
    return std::size_t(std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// The mark of the verdict as a whole: failed, or the worst of the remarks.
diagnosis::State overall(const diagnosis::Diagnosis& d)
{
    if (d.verdict || d.pingsDenied)
        return diagnosis::State::Failed;
    const bool remarks = std::any_of(d.layers.begin(), d.layers.end(), [](const diagnosis::LayerResult& r) {
        return r.state == diagnosis::State::Degraded;
    });
    return remarks ? diagnosis::State::Degraded : diagnosis::State::Ok;
}

// A name or hint from the network or a file cannot move the terminal's cursor or colour it.
std::string printable(std::string text)
{
    // The test for c >= 0 spares UTF-8 bytes where char is signed. One blank per character keeps
    // the widths measured beforehand valid.
    std::replace_if(text.begin(), text.end(), [](char c) { return (c >= 0 && c < 0x20) || c == 0x7F; }, ' ');
    return text;
}

} // namespace

int CheckExitCode(const diagnosis::Diagnosis& d)
{
    // Comes first, so that denied pings give 2 even when a verdict is set.
    if (d.pingsDenied)
        return 2;
    return d.verdict ? 1 : 0;
}

const char* CheckMark(diagnosis::State state)
{
    switch (state) {
    case diagnosis::State::Ok: return "\u2714";
    case diagnosis::State::Degraded: return "\u25B2";
    case diagnosis::State::Failed: return "\u2716";
    case diagnosis::State::NotApplicable: break;
    }
    return "\u2013";
}

std::vector<std::string> Columns(const std::vector<std::vector<std::string>>& rows, const std::string& indent)
{
    std::vector<std::size_t> widths;
    for (const auto& row : rows) {
        // Rows may differ in length; new columns start at width 0.
        widths.resize(std::max(widths.size(), row.size()));
        for (std::size_t i = 0; i < row.size(); ++i)
            widths[i] = std::max(widths[i], displayWidth(row[i]));
    }
    std::vector<std::string> lines;
    for (const auto& row : rows) {
        std::string line = indent;
        for (std::size_t i = 0; i < row.size(); ++i) {
            const std::string cell = printable(row[i]);
            line += cell;
            // In a column 5 wide, "ab" gets 5 - 2 + 2 = 5 blanks. The last cell gets none.
            if (i + 1 < row.size())
                line.append(widths[i] - displayWidth(cell) + kGap, ' ');
        }
        // For an all-blank line the search gives npos, and npos + 1 is 0, so everything is erased.
        line.erase(line.find_last_not_of(' ') + 1);
        lines.push_back(std::move(line));
    }
    return lines;
}

void PrintDiagnosisText(const diagnosis::Diagnosis& d, std::ostream& out)
{
    out << CheckMark(overall(d)) << ' ' << printable(d.headline) << "\n\n";
    std::vector<std::vector<std::string>> rows;
    for (const diagnosis::LayerResult& r : d.layers)
        rows.push_back({CheckMark(r.state), diagnosis::LayerTitle(r.layer), r.host, r.text});
    for (const std::string& line : Columns(rows, "  "))
        out << line << '\n';
}
