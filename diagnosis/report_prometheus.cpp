/*
 * Produces the metrics text one family at a time: a HELP and a TYPE line, then that family's
 * samples. Exposition collects the text and remembers the current family name, so family() has to
 * be called before the samples that belong to it. ReportPrometheus writes the check's own figures
 * first and stops there when there is no diagnosis to show; otherwise the verdict, the layer
 * states and the grid rows follow.
 */
#include "diagnosis/report_prometheus.h"

#include <array>
#include <charconv>
#include <cmath>

namespace diagnosis {

namespace {

// The index is the grid's row number, so the order must follow the grid. Entry 0 is empty because
// rows count from 1.
constexpr std::array<const char*, 9> kRowNames{"",     "loopback", "local_ip",    "host_name", "gateway",
                                               "dns1", "dns2",     "dhcp_server", "target"};

// Each layer gets one series per entry here; a state left out of this list would have no series.
constexpr std::array kStates{State::Ok, State::Degraded, State::Failed, State::NotApplicable};

// Shortest text that reads back as the same double, whatever the locale; the format's words for
// the values that are no number.
std::string Number(double value)
{
    // std::to_chars would spell these values "nan" and "inf", so they are dealt with before it.
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value > 0 ? "+Inf" : "-Inf";
    // The shortest form of a double needs at most 24 characters, so the conversion always fits and
    // its error code is not looked at.
    std::array<char, 32> text{};
    const auto end = std::to_chars(text.data(), text.data() + text.size(), value).ptr;
    return std::string(text.data(), end);
}

// Label values escape backslash, double quote and line feed; HELP texts the same but the quote.
std::string Escaped(std::string_view text, bool quote)
{
    std::string out;
    for (const char c : text) {
        // One pass over the input, so a backslash added here is not escaped a second time. With
        // `quote` false a double quote reaches the last branch and is copied as it is.
        if (c == '\\')
            out += "\\\\";
        else if (c == '"' && quote)
            out += "\\\"";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

class Exposition {
public:
    // Starts a family and sets the name that later samples carry. The type is fixed to gauge for
    // every family.
    void family(const char* name, const char* help)
    {
        name_ = name;
        text_ += std::string("# HELP ") + name + ' ' + Escaped(help, false) + "\n# TYPE " + name + " gauge\n";
    }
    // `labels`: name and value pairs.
    void sample(std::initializer_list<std::pair<const char*, std::string_view>> labels, double value)
    {
        // Without labels the braces are left out, as in "netkestrel_check_success 1"; with them a
        // line reads netkestrel_row_sent{row="dns2"} 3.
        text_ += name_;
        if (labels.size() != 0) {
            std::string inside;
            for (const auto& [label, text] : labels)
                inside += (inside.empty() ? "" : ",") + std::string(label) + "=\"" + PrometheusLabelValue(text) + '"';
            text_ += '{' + inside + '}';
        }
        text_ += ' ' + Number(value) + '\n';
    }
    std::string text() const { return text_; }

private:
    std::string name_;
    std::string text_;
};

// The name is never null, so its first character can be read; an empty name marks a row number
// outside the grid, and such rows are skipped.
bool Known(const MetricsRow& row) { return *MetricsRowName(row.row) != '\0'; }

// The format wants all samples of one family together, so the rows are walked once per family and
// not once for all four.
void Rows(Exposition& out, const std::vector<MetricsRow>& rows)
{
    out.family("netkestrel_row_sent", "Pings the check sent to the grid row's host (cells tested).");
    for (const MetricsRow& row : rows)
        if (Known(row))
            out.sample({{"row", MetricsRowName(row.row)}}, row.sent);
    out.family("netkestrel_row_replies", "Replies the grid row's host gave to the check's pings.");
    for (const MetricsRow& row : rows)
        if (Known(row))
            out.sample({{"row", MetricsRowName(row.row)}}, row.replies);
    out.family("netkestrel_row_loss_ratio",
               "Share of the row's pings that got no reply, 0 to 1; absent for a row not tested.");
    // Testing `sent` first avoids a division by zero. The cast makes the division a floating one:
    // 4 sent and 3 replies give 0.25, not 0.
    for (const MetricsRow& row : rows)
        if (Known(row) && row.sent > 0)
            out.sample({{"row", MetricsRowName(row.row)}}, double(row.sent - row.replies) / row.sent);
    out.family("netkestrel_row_rtt_seconds",
               "Mean round-trip time of the row's replies in seconds; absent for a row without replies.");
    // Milliseconds become seconds, the format's base unit: 12.5 is written as 0.0125.
    for (const MetricsRow& row : rows)
        if (Known(row) && row.meanRttMs)
            out.sample({{"row", MetricsRowName(row.row)}}, *row.meanRttMs / 1000.0);
}

} // namespace

const char* MetricsRowName(int row)
{
    // Rows 1 to 8 have a name; 0, negative numbers and 9 upwards give "".
    return row >= 1 && row < int(kRowNames.size()) ? kRowNames[std::size_t(row)] : "";
}

std::string PrometheusLabelValue(std::string_view text)
{
    return Escaped(text, true);
}

std::string ReportPrometheus(const CheckRun& run, const Diagnosis* d, const std::vector<MetricsRow>& rows)
{
    Exposition out;
    out.family("netkestrel_check_success", "1 when the check ran, 0 when it could not (exit code 2).");
    out.sample({}, run.ran ? 1 : 0);
    out.family("netkestrel_check_duration_seconds", "How long the check took, from start to report.");
    out.sample({}, run.durationSeconds);
    out.family("netkestrel_check_timestamp_seconds", "When the check ended, in seconds since 1970 UTC.");
    out.sample({}, run.timestampSeconds);
    // The later families are left out altogether, not written as 0, so a check that did not run
    // cannot pass for a healthy one.
    if (!run.ran || !d)
        return out.text();
    out.family("netkestrel_verdict", "1 on the layer the verdict blames, 0 on the others; all 0 when none failed.");
    // An empty verdict compares unequal to every layer, which gives the row of zeros without a
    // case of its own.
    for (const LayerResult& r : d->layers)
        out.sample({{"layer", LayerName(r.layer)}}, d->verdict == r.layer ? 1 : 0);
    out.family("netkestrel_layer_state", "1 on the layer's state in the diagnosis, 0 on its other states.");
    // Four lines per layer: a failed one gives 0 for ok, 0 for degraded, 1 for failed and 0 for
    // not-applicable.
    for (const LayerResult& r : d->layers)
        for (const State state : kStates)
            out.sample({{"layer", LayerName(r.layer)}, {"state", StateName(state)}}, r.state == state ? 1 : 0);
    Rows(out, rows);
    return out.text();
}

} // namespace diagnosis
