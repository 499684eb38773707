#pragma once
// The diagnosis, the grid and the chosen adapter as one JSON object, for scripts:
// {"verdict": {...}, "layers": [...], "rows": [...], "adapter": {...}, "route": {...}}.

#include "diagnosis/diagnosis.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace diagnosis {

struct ReportCell {
    std::string state; // replied, failed, not-applicable, waiting
    std::string text;
};

struct ReportRow {
    int row = 0;
    std::string label;
    std::string target;
    std::array<ReportCell, 3> cells;
};

struct ReportAdapter {
    std::string name;
    std::string ip;
    std::string mask;
    std::string gateway;
    std::string dhcpServer;
};

std::string ReportJson(const Diagnosis& d, const std::vector<ReportRow>& rows, const ReportAdapter& adapter);

// A JSON string literal of UTF-8 text; invalid bytes become U+FFFD, control characters escapes.
std::string JsonString(std::string_view utf8);

} // namespace diagnosis
