#pragma once
// The check's pass and diagnosis in Prometheus's text format (0.0.4), for node_exporter's textfile
// collector. Every label value comes from a fixed set here (layer, state and row words): nothing
// that the network or the user typed reaches a label, so the series stay few.

#include "diagnosis/diagnosis.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace diagnosis {

// One grid row's pings: `sent` counts the cells that replied or failed, not those left out.
struct MetricsRow {
    int row = 0; // 1..8 as the grid numbers them
    int sent = 0;
    int replies = 0;
    std::optional<double> meanRttMs; // none without a reply
};

struct CheckRun {
    bool ran = false; // false: the check could not run (exit code 2)
    double durationSeconds = 0;
    double timestampSeconds = 0; // when the check ended, seconds since 1970 UTC
};

// The three netkestrel_check_* series always; the verdict, layer states and rows only when the
// check ran and `d` is given.
std::string ReportPrometheus(const CheckRun& run, const Diagnosis* d, const std::vector<MetricsRow>& rows);

// The label word of a grid row ("dns2"); "" for a number that is no row.
const char* MetricsRowName(int row);

// A label value as the format quotes it: backslash, double quote and line feed escaped.
std::string PrometheusLabelValue(std::string_view text);

} // namespace diagnosis
