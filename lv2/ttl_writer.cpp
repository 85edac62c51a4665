/*
 * Builds the bundle's two Turtle texts as plain strings. manifestTtl lists each plug-in with the
 * shared binary and description file; pluginTtl writes each plug-in's properties and then its
 * ports, one blank node per port in plan order. portTtl writes one port's body, and quoted,
 * decimal and integer format its literals.
 */
#include "ttl_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace lv2 {

namespace {

// Escapes only the quote, the backslash and the newline; every other byte, tabs and carriage
// returns included, is copied as it is.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            default:
                out += c;
        }
    }
    return out + "\"";
}

// A decimal as Turtle reads it: always with a point, so that it is an xsd:decimal.
std::string decimal(double value) {
    char text[64];
    // Nine significant digits carry a float's value; 10 prints as "10" and becomes "10.0", while
    // 0.5 stays "0.5".
    std::snprintf(text, sizeof text, "%.9g", value);
    std::string out = text;
    if (out.find_first_of(".e") == std::string::npos) {
        out += ".0";
    }
    return out;
}

std::string integer(double value) {
    // Rounds halves away from zero, so 2.5 gives "3" and -2.5 gives "-3".
    return std::to_string(static_cast<long long>(std::lround(value)));
}

// Ends with no separator or newline, since portTtl appends the final newline after it.
const char* const VoltUnit =
    "        units:unit [\n"
    "            a units:Unit ;\n"
    "            rdfs:label \"volt\" ;\n"
    "            units:symbol \"V\" ;\n"
    "            units:render \"%f V\"\n"
    "        ]";

// Each property but the last ends in " ;" before its newline; the text ends in one newline and the
// caller closes the port's bracket. Audio ports carry only class, index, symbol and name.
std::string portTtl(const BundleTexts& bundle, const PortPlan& port, std::size_t index) {
    std::string classes = port.output ? "lv2:OutputPort" : "lv2:InputPort";
    switch (port.kind) {
        case PortKind::Audio:
            classes += ", lv2:AudioPort";
            break;
        case PortKind::CV:
            classes += ", lv2:CVPort";
            break;
        case PortKind::Volts:
        case PortKind::Choice:
            classes += ", lv2:ControlPort";
            break;
    }
    std::string out = "        a " + classes + " ;\n";
    out += "        lv2:index " + std::to_string(index) + " ;\n";
    out += "        lv2:symbol " + quoted(port.symbol) + " ;\n";
    out += "        lv2:name " + quoted(port.name);
    if (port.kind == PortKind::Volts || port.kind == PortKind::CV) {
        out += " ;\n        lv2:default " + decimal(port.defaultValue) + " ;\n";
        out += "        lv2:minimum " + decimal(port.minimum) + " ;\n";
        out += "        lv2:maximum " + decimal(port.maximum) + " ;\n";
        if (port.kind == PortKind::CV) {
            // Unconnected, the port holds its default.
            out += "        lv2:portProperty lv2:connectionOptional ;\n";
        }
        out += VoltUnit;
    } else if (port.kind == PortKind::Choice) {
        out += " ;\n        lv2:default " + integer(port.defaultValue) + " ;\n";
        out += "        lv2:minimum " + integer(port.minimum) + " ;\n";
        out += "        lv2:maximum " + integer(port.maximum) + " ;\n";
        out += "        lv2:portProperty lv2:integer, lv2:enumeration";
        const auto& expensive = bundle.expensivePins;
        // Matched against the port's name, which is the pin's name as given, so "Table Size" must
        // be passed with its space and case, not as its symbol.
        if (std::find(expensive.begin(), expensive.end(), port.name) != expensive.end()) {
            out += ", pprops:expensive";
        }
        // One lv2:scalePoint followed by a comma-separated list of blank nodes, each pairing a
        // choice's label with its integer value.
        for (std::size_t c = 0; c < port.choices.size(); ++c) {
            out += c == 0 ? " ;\n        lv2:scalePoint [\n" : " , [\n";
            out += "            rdfs:label " + quoted(port.choices[c].label) + " ;\n";
            out += "            rdf:value " + std::to_string(port.choices[c].value) + "\n";
            out += "        ]";
        }
    }
    return out + "\n";
}

}  // namespace

std::string manifestTtl(const BundleTexts& bundle) {
    std::string out =
        "@prefix lv2:  <http://lv2plug.in/ns/lv2core#> .\n"
        "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n";
    for (const auto& plugin : bundle.plugins) {
        // Every plug-in in the bundle names the same binary and the same description file.
        out += "\n<" + plugin.uri + ">\n";
        out += "    a lv2:Plugin ;\n";
        out += "    lv2:binary <" + bundle.binary + "> ;\n";
        out += "    rdfs:seeAlso <" + bundle.pluginFile + "> .\n";
    }
    return out;
}

std::string pluginTtl(const BundleTexts& bundle) {
    std::string out =
        "@prefix bufsz:  <http://lv2plug.in/ns/ext/buf-size#> .\n"
        "@prefix doap:   <http://usefulinc.com/ns/doap#> .\n"
        "@prefix lv2:    <http://lv2plug.in/ns/lv2core#> .\n"
        "@prefix opts:   <http://lv2plug.in/ns/ext/options#> .\n"
        "@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .\n"
        "@prefix rdf:    <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
        "@prefix rdfs:   <http://www.w3.org/2000/01/rdf-schema#> .\n"
        "@prefix units:  <http://lv2plug.in/ns/extensions/units#> .\n"
        "@prefix urid:   <http://lv2plug.in/ns/ext/urid#> .\n";
    for (const auto& plugin : bundle.plugins) {
        out += "\n<" + plugin.uri + ">\n";
        out += "    a lv2:Plugin, lv2:" + bundle.pluginClass + " ;\n";
        out += "    doap:name " + quoted(plugin.name) + " ;\n";
        out += "    rdfs:comment " + quoted(bundle.comment) + " ;\n";
        // All three features are optional, so a host without them can still instantiate the
        // plug-in.
        out += "    lv2:optionalFeature lv2:hardRTCapable, urid:map, opts:options ;\n";
        out += "    opts:supportedOption bufsz:nominalBlockLength, bufsz:maxBlockLength ;\n";
        out += "    lv2:port";
        // The index written is the port's position p in the plan, not its pin number.
        for (std::size_t p = 0; p < plugin.ports.size(); ++p) {
            out += p == 0 ? " [\n" : " , [\n";
            out += portTtl(bundle, plugin.ports[p], p);
            out += "    ]";
        }
        // The final " ." ends the plug-in's statement after its last port.
        out += " .\n";
    }
    return out;
}

}  // namespace lv2
