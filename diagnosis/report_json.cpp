#include "diagnosis/report_json.h"

#include <QString>


namespace diagnosis {

namespace {

std::string Field(const char* name, const std::string& value) { return JsonString(name) + ": " + JsonString(value); }

std::string VerdictJson(const Diagnosis& d)
{
    return "{" + Field("layer", d.verdict ? LayerName(*d.verdict) : "none") + ", " + Field("text", d.headline) + "}";
}

std::string LayerJson(const LayerResult& r)
{
    return "{" + Field("layer", LayerName(r.layer)) + ", " + Field("host", r.host) + ", " +
           Field("ping", PingName(r.ping)) + ", " + Field("probe", ProbeName(r.probe)) + ", " +
           Field("state", StateName(r.state)) + ", " + Field("text", r.text) + "}";
}

std::string RowJson(const ReportRow& row)
{
    std::string cells;
    for (const ReportCell& cell : row.cells)
        cells += (cells.empty() ? "" : ", ") + ("{" + Field("state", cell.state) + ", " + Field("text", cell.text) + "}");
    return "{" + JsonString("row") + ": " + std::to_string(row.row) + ", " + Field("label", row.label) + ", " +
           Field("target", row.target) + ", " + JsonString("cells") + ": [" + cells + "]}";
}

template <class Items, class Write>
std::string Array(const Items& items, Write write)
{
    std::string out;
    for (const auto& item : items)
        out += (out.empty() ? "" : ", ") + write(item);
    return "[" + out + "]";
}

} // namespace

std::string JsonString(std::string_view utf8)
{
    const QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        if (c == u'"' || c == u'\\')
            out += QLatin1Char('\\') + c;
        else if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    out += QLatin1Char('"');
    return out.toStdString();
}

std::string ReportJson(const Diagnosis& d, const std::vector<ReportRow>& rows, const ReportAdapter& adapter)
{
    const std::string adapterJson = "{" + Field("name", adapter.name) + ", " + Field("ip", adapter.ip) + ", " +
                                    Field("mask", adapter.mask) + ", " + Field("gateway", adapter.gateway) + ", " +
                                    Field("dhcp_server", adapter.dhcpServer) + ", " +
                                    Field("link", LinkName(d.probes.link)) + "}";
    return "{" + JsonString("verdict") + ": " + VerdictJson(d) + ", " + JsonString("layers") + ": " +
           Array(d.layers, LayerJson) + ", " + JsonString("rows") + ": " + Array(rows, RowJson) + ", " +
           JsonString("adapter") + ": " + adapterJson + "}";
}

} // namespace diagnosis
