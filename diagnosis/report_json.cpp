/*
 * Builds the whole report by joining strings, with no shared state. ReportJson puts its parts in a
 * fixed key order and hands each one to a small writer that returns a complete JSON value. Text
 * passes through JsonString, mostly by way of Field, so quoting and escaping happen in one place.
 * Numbers, null and nested objects are joined in unquoted by the writer that needs them.
 */
#include "diagnosis/report_json.h"

#include "platform/sockets/winsock.h"

#include <QString>

namespace diagnosis {

namespace {

// The value comes out quoted whatever it holds, so a number or null must not go through here;
// LayerJson joins those by hand.
std::string Field(const char* name, const std::string& value) { return JsonString(name) + ": " + JsonString(value); }

// A check that could not send pings judged nothing: that is its verdict, whatever a layer says.
std::string VerdictJson(const Diagnosis& d)
{
    // Denied pings are tested first, so they win even when a verdict is set. "permission" and
    // "none" are words of this report and not names that LayerName returns.
    const char* layer = d.pingsDenied ? "permission" : d.verdict ? LayerName(*d.verdict) : "none";
    return "{" + Field("layer", layer) + ", " + Field("text", d.headline) + "}";
}

bool IsDns(Layer layer) { return layer == Layer::Dns1 || layer == Layer::Dns2; }

// "rcode" appears only on the two DNS layers and "largest_packet" only on the MTU layer, so a
// reader has to expect keys that are absent. Each optional part brings its own leading comma,
// which keeps the object valid when the part is left out.
std::string LayerJson(const LayerResult& r)
{
    // A negative time means none was measured and becomes null; 0 is a real time and stays 0.
    const std::string rtt = r.rttMs < 0 ? "null" : std::to_string(r.rttMs);
    // Here 0 also counts as no result, unlike the time above.
    const std::string largest = r.largestPacket > 0 ? std::to_string(r.largestPacket) : "null";
    // Every layer is judged over IPv4 for now; the field lets IPv6 layers stand beside them.
    return "{" + Field("layer", LayerName(r.layer)) + ", " + Field("host", r.host) + ", " +
           Field("ping", PingName(r.ping)) + ", " + Field("probe", ProbeName(r.probe)) + ", " +
           Field("state", StateName(r.state)) + ", " + Field("text", r.text) + ", " + JsonString("rtt_ms") + ": " +
           rtt + (IsDns(r.layer) ? ", " + Field("rcode", RcodeName(r.rcode)) : std::string()) +
           (r.layer == Layer::Mtu ? ", " + JsonString("largest_packet") + ": " + largest : std::string()) + ", " +
           Field("family", "ipv4") + "}";
}

// An address the route does not have (no gateway on a directly connected network) is "".
std::string AddressText(platform::IPAddr address) { return address ? platform::inet_ntoa(address) : std::string(); }

std::string RouteJson(const platform::Route& route)
{
    // The same three keys are written with empty texts, so the object keeps its shape without a
    // route.
    if (!route.found)
        return "{" + Field("interface", "") + ", " + Field("source", "") + ", " + Field("gateway", "") + "}";
    return "{" + Field("interface", route.interfaceName) + ", " + Field("source", AddressText(route.source)) + ", " +
           Field("gateway", AddressText(route.gateway)) + "}";
}

std::string RowJson(const ReportRow& row)
{
    std::string cells;
    // The separator goes before every cell but the first, which is recognised by the text still
    // being empty.
    for (const ReportCell& cell : row.cells)
        cells += (cells.empty() ? "" : ", ") + ("{" + Field("state", cell.state) + ", " + Field("text", cell.text) + "}");
    return "{" + JsonString("row") + ": " + std::to_string(row.row) + ", " + Field("label", row.label) + ", " +
           Field("target", row.target) + ", " + JsonString("cells") + ": [" + cells + "]}";
}

// Items keep their order, and an empty list gives "[]". `write` must return a text that is not
// empty, because an empty `out` is how the first item is told from the later ones.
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
    // The loop sees UTF-16 units. A character above U+FFFF arrives as two surrogates; neither
    // matches a test below, so both are copied and toStdString joins them again.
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
    // The link state comes from the probes in the diagnosis, while the other adapter fields come
    // from the caller.
    const std::string adapterJson = "{" + Field("name", adapter.name) + ", " + Field("ip", adapter.ip) + ", " +
                                    Field("mask", adapter.mask) + ", " + Field("gateway", adapter.gateway) + ", " +
                                    Field("dhcp_server", adapter.dhcpServer) + ", " +
                                    Field("link", LinkName(d.probes.link)) + "}";
    return "{" + JsonString("verdict") + ": " + VerdictJson(d) + ", " + JsonString("layers") + ": " +
           Array(d.layers, LayerJson) + ", " + JsonString("rows") + ": " + Array(rows, RowJson) + ", " +
           JsonString("adapter") + ": " + adapterJson + ", " + JsonString("route") + ": " + RouteJson(d.probes.route) +
           "}";
}

} // namespace diagnosis
