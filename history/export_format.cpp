/*
 * Streams passes and outages as JSON or CSV, straight to the given stream and in the order of the
 * vector. All four writers share the time and number helpers, so a value reads the same in both
 * formats. An absent value is null in JSON and an empty field in CSV. Free text goes through
 * JsonString or csvText, while layer, kind and state words are written as they are.
 */
#include "history/export_format.h"

#include "diagnosis/report_json.h"

#include <charconv>
#include <ctime>

namespace history {
namespace {

// The shortest text that reads back as the same number: 12, 0.25.
std::string number(double value)
{
    // std::to_chars ignores the locale, so the decimal mark is always a point; a comma would split
    // a CSV field.
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return std::string(buffer, end);
}

// The name is quoted without escaping, which holds as long as the layer words contain no quote or
// backslash.
std::string jsonVerdict(const std::optional<diagnosis::Layer>& verdict)
{
    return verdict ? std::string("\"") + diagnosis::LayerName(*verdict) + "\"" : "null";
}

// A CSV field (RFC 4180). A text a spreadsheet would run as a formula gets a leading quote mark.
std::string csvText(const std::string& text)
{
    std::string field = text;
    // The mark goes in before the test for quoting, so both can apply: =A1,B1 becomes '=A1,B1 and
    // is then wrapped in double quotes.
    if (!field.empty() && std::string_view("=+-@\t\r").find(field.front()) != std::string_view::npos)
        field.insert(field.begin(), '\'');
    if (field.find_first_of(",\"\r\n") == std::string::npos)
        return field;
    std::string quoted = "\"";
    for (char c : field) {
        // A double quote inside a quoted field is written twice: a"b becomes "a""b".
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

std::string seconds(std::int64_t ms) { return number(double(ms) / 1000.0); }

} // namespace

std::string IsoTime(std::int64_t utcMs)
{
    // The remainder in C++ takes the sign of the dividend, so it is shifted into 0..999. For -1
    // this gives 999, and the next line gets (-1 - 999) / 1000 = -1: one second before the epoch
    // plus .999, where plain division would have given 0.
    const std::int64_t ms = ((utcMs % 1000) + 1000) % 1000;
    const std::time_t seconds = std::time_t((utcMs - ms) / 1000);
    std::tm utc{};
    // Fills a struct of the caller's own, in UTC, so threads do not share gmtime's static buffer.
    gmtime_r(&seconds, &utc);
    char text[40];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    char fraction[8];
    // Three digits with leading zeros, so 7 ms reads .007Z and the texts sort in time order.
    std::snprintf(fraction, sizeof fraction, ".%03dZ", int(ms));
    return std::string(text, n) + fraction;
}

void WritePassesJson(std::ostream& out, const std::vector<PassRecord>& passes)
{
    out << '[';
    for (std::size_t p = 0; p < passes.size(); ++p) {
        const PassRecord& pass = passes[p];
        // The separator comes before each pass, which puts every pass on its own line and leaves
        // no comma after the last. An empty list ends up as "[]".
        out << (p ? ",\n" : "\n") << "{\"start\": \"" << IsoTime(pass.startMs) << "\", \"end\": \""
            << IsoTime(pass.endMs) << "\", \"kind\": \"" << KindName(pass.kind)
            << "\", \"adapter\": " << diagnosis::JsonString(pass.adapter)
            << ", \"verdict\": " << jsonVerdict(pass.verdict) << ", \"cells\": [";
        for (std::size_t c = 0; c < pass.cells.size(); ++c) {
            const CellRecord& cell = pass.cells[c];
            out << (c ? ", " : "") << "{\"row\": " << cell.row << ", \"column\": " << cell.column
                << ", \"target\": " << diagnosis::JsonString(cell.target) << ", \"state\": \""
                << CellStateName(cell.state) << "\", \"rtt_ms\": " << (cell.rttMs ? number(*cell.rttMs) : "null")
                << '}';
        }
        out << "]}";
    }
    out << (passes.empty() ? "]\n" : "\n]\n");
}

void WritePassesCsv(std::ostream& out, const std::vector<PassRecord>& passes)
{
    // Lines end in CR LF, as RFC 4180 has it.
    out << "start,end,kind,adapter,verdict,row,column,target,state,rtt_ms\r\n";
    for (const PassRecord& pass : passes) {
        // The pass's own columns are built once and repeated on each cell's line. A pass without
        // cells therefore writes no line at all.
        const std::string head = IsoTime(pass.startMs) + ',' + IsoTime(pass.endMs) + ',' + KindName(pass.kind) + ','
                               + csvText(pass.adapter) + ',' + (pass.verdict ? diagnosis::LayerName(*pass.verdict) : "");
        for (const CellRecord& cell : pass.cells)
            out << head << ',' << cell.row << ',' << cell.column << ',' << csvText(cell.target) << ','
                << CellStateName(cell.state) << ',' << (cell.rttMs ? number(*cell.rttMs) : "") << "\r\n";
    }
}

void WriteOutagesJson(std::ostream& out, const std::vector<Outage>& outages)
{
    out << '[';
    for (std::size_t i = 0; i < outages.size(); ++i) {
        const Outage& o = outages[i];
        // An outage without an end has null here, but still carries a duration; 1500 ms is written
        // as 1.5.
        out << (i ? ",\n" : "\n") << "{\"start\": \"" << IsoTime(o.startMs) << "\", \"end\": "
            << (o.endMs ? "\"" + IsoTime(*o.endMs) + "\"" : "null") << ", \"duration_s\": " << seconds(o.durationMs)
            << ", \"layer\": \"" << diagnosis::LayerName(o.layer) << "\", \"layers\": [";
        for (std::size_t l = 0; l < o.layers.size(); ++l)
            out << (l ? ", " : "") << '"' << diagnosis::LayerName(o.layers[l]) << '"';
        out << "]}";
    }
    out << (outages.empty() ? "]\n" : "\n]\n");
}

void WriteOutagesCsv(std::ostream& out, const std::vector<Outage>& outages)
{
    // "layer" keeps what it always held; the sequence is a column of its own, its names apart by
    // spaces, so no reader of the old columns sees a change.
    out << "start,end,duration_s,layer,layers\r\n";
    // The layer sequence is joined by spaces, so it stays one column without quoting.
    for (const Outage& o : outages)
        out << IsoTime(o.startMs) << ',' << (o.endMs ? IsoTime(*o.endMs) : "") << ',' << seconds(o.durationMs) << ','
            << diagnosis::LayerName(o.layer) << ',' << JoinLayers(o.layers, diagnosis::LayerName, " ") << "\r\n";
}

} // namespace history
