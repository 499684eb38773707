#!/usr/bin/env python3
"""Checks one `netkestrel --check --json` output (standard input) against a scenario's expectations.

usage: check_json.py SCENARIO EXIT_CODE EXPECTATION...
  exit=N            the program's exit code
  verdict=LAYER     the verdict's layer ("none" when nothing failed)
  headline=TEXT     the verdict's text, exactly
  LAYER=STATE       a layer's state; LAYER.ping=WORD, LAYER.probe=WORD, LAYER.text=TEXT likewise
  adapter.link=WORD the adapter's link word
  KEY~=REGEX        the value matches REGEX as a whole (texts that carry a number or a time)
  KEY^=PREFIX       the value starts with PREFIX
  NAME.FIELD=VALUE  a field of a top-level object other than a layer (route.interface=lan1)
Every output is also checked for the report's shape: its fields, their order and their words.
"""
import json
import re
import sys

LAYERS = ["loopback", "link", "address", "gateway", "dns1", "dns2", "dhcp", "name", "target", "web", "portal", "mtu"]
# The verdict's order: a sign-in page comes before the target.
VERDICT_ORDER = ["loopback", "link", "address", "gateway", "dns1", "dns2", "dhcp", "name", "portal", "target", "web",
                 "mtu"]
LABELS = ["Loop Back", "Local IP Address", "Host Name", "Gateway", "DNS 1", "DNS 2", "DHCP Server", "Target URL"]
STATES = {"ok", "degraded", "failed", "not-applicable"}
PINGS = {"replied", "failed", "not-applicable"}
PROBES = {"answers", "rejects", "silent", "refused", "not-run"}
CELLS = {"replied", "failed", "not-applicable", "waiting"}


def shape_faults(report):
    faults = []
    def need(condition, what):
        if not condition:
            faults.append(what)
    need(list(report) == ["verdict", "layers", "rows", "adapter", "route"], "top-level fields %s" % list(report))
    need(list(report["verdict"]) == ["layer", "text"], "verdict fields")
    need(report["verdict"]["layer"] in LAYERS + ["none", "permission"], "verdict layer word")
    need([l["layer"] for l in report["layers"]] == LAYERS, "layers and their order")
    for layer in report["layers"]:
        dns = ["rcode"] if layer["layer"] in ("dns1", "dns2") else []
        mtu = ["largest_packet"] if layer["layer"] == "mtu" else []
        need(list(layer) == ["layer", "host", "ping", "probe", "state", "text", "rtt_ms"] + dns + mtu + ["family"],
             "fields of " + layer["layer"])
        need(layer["family"] == "ipv4", "family of " + layer["layer"])
        need(all(layer[f] is None or (isinstance(layer[f], int) and layer[f] > 0) for f in mtu),
             "largest packet of " + layer["layer"])
        need(layer["rtt_ms"] is None or (isinstance(layer["rtt_ms"], int) and layer["rtt_ms"] >= 0),
             "reply time of " + layer["layer"])
        need(all(isinstance(layer[f], str) for f in dns), "reply code of " + layer["layer"])
        need(layer["ping"] in PINGS and layer["probe"] in PROBES and layer["state"] in STATES,
             "words of " + layer["layer"])
        need(isinstance(layer["host"], str) and layer["text"], "host and text of " + layer["layer"])
    need([r["row"] for r in report["rows"]] == list(range(1, 9)), "rows 1 to 8")
    need([r["label"] for r in report["rows"]] == LABELS, "row labels")
    for row in report["rows"]:
        need(list(row) == ["row", "label", "target", "cells"], "fields of row %d" % row["row"])
        need(len(row["cells"]) == 3 and all(list(c) == ["state", "text"] and c["state"] in CELLS
                                            for c in row["cells"]), "cells of row %d" % row["row"])
    need(list(report["adapter"]) == ["name", "ip", "mask", "gateway", "dhcp_server", "link"], "adapter fields")
    need(report["adapter"]["link"] in {"up", "down", "off", "unknown"}, "adapter link word")
    need(list(report["route"]) == ["interface", "source", "gateway"]
         and all(isinstance(v, str) for v in report["route"].values()), "route fields")
    failed = sorted((l["layer"] for l in report["layers"] if l["state"] == "failed"), key=VERDICT_ORDER.index)
    if report["verdict"]["layer"] != "permission":
        need(report["verdict"]["layer"] == (failed[0] if failed else "none"),
             "the verdict is the first failed layer")
    return faults


def value(report, code, key):
    layers = {l["layer"]: l for l in report["layers"]}
    if key == "exit":
        return str(code)
    if key == "verdict":
        return report["verdict"]["layer"]
    if key == "headline":
        return report["verdict"]["text"]
    layer, _, field = key.partition(".")
    if layer in layers:
        return layers[layer].get(field or "state")
    top = report.get(layer)
    return top.get(field) if isinstance(top, dict) else None


def main():
    scenario, code, expectations = sys.argv[1], sys.argv[2], sys.argv[3:]
    text = sys.stdin.read()
    try:
        report = json.loads(text)
    except ValueError as error:
        print("FAILED: %s: not one JSON object (%s): %r" % (scenario, error, text[:300]))
        return 1
    faults = ["shape: " + f for f in shape_faults(report)]
    for expectation in expectations:
        key, _, wanted = expectation.partition("=")
        how = key[-1] if key[-1:] in ("~", "^") else ""
        key = key[:len(key) - len(how)]
        got = value(report, code, key)
        if how == "~":
            matches = isinstance(got, str) and re.fullmatch(wanted, got) is not None
        elif how == "^":
            matches = isinstance(got, str) and got.startswith(wanted)
        else:
            matches = got == wanted
        if not matches:
            faults.append("%s is %r, expected %s%r" % (key, got, {"~": "to match ", "^": "to start with "}.get(how, ""), wanted))
    for fault in faults:
        print("FAILED: %s: %s" % (scenario, fault))
    if faults:
        print(json.dumps(report, indent=1))
        return 1
    print("ok: %s" % scenario)
    return 0


sys.exit(main())
