/*
 * Turns one control line into a FrontCommand without keeping any state between calls. The line is
 * trimmed and split at its first space; the word picks the kind, and the rest is read as a port
 * and, for hang, an opcode. Refusals go through one lambda that fills the error text when the
 * caller wants it and returns nullopt, so a half-filled command does not get out.
 */
#include "usbfront/front_commands.h"

#include <charconv>

namespace velmira::usbfront {

namespace {

std::string_view Trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

} // namespace

std::optional<FrontCommand> ParseFrontCommand(std::string_view line, int ports, std::string* error)
{
    const std::string_view text = Trim(line);
    // Tabs are trimmed at the ends, but a space alone ends the word.
    const std::size_t blank = text.find(' ');
    const std::string_view word = text.substr(0, blank);
    const std::string_view rest = blank == std::string_view::npos ? std::string_view{} : Trim(text.substr(blank));
    auto fail = [&](const std::string& why) -> std::optional<FrontCommand> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    FrontCommand command;
    if (word == "save" || word == "quit") {
        if (!rest.empty())
            return fail(std::string(word) + " takes nothing after it");
        command.kind = word == "save" ? FrontCommand::Kind::Save : FrontCommand::Kind::Quit;
        return command;
    }
    if (word == "plug")
        command.kind = FrontCommand::Kind::Plug;
    else if (word == "unplug")
        command.kind = FrontCommand::Kind::Unplug;
    else if (word == "hang")
        command.kind = FrontCommand::Kind::Hang;
    else if (word == "trace")
        command.kind = FrontCommand::Kind::Trace;
    else
        return fail(word.empty() ? "empty line" : "unknown command \"" + std::string(word) + "\"");
    // The port, and for hang an optional opcode in hex.
    std::string_view portText = rest, opcodeText;
    // Hang alone splits its rest. "hang 2 2A" gives port text "2" and opcode text "2A", while
    // "plug 1 2" keeps "1 2" whole and fails the number check below.
    if (const std::size_t gap = rest.find(' '); gap != std::string_view::npos && command.kind == FrontCommand::Kind::Hang) {
        portText = rest.substr(0, gap);
        opcodeText = Trim(rest.substr(gap));
    }
    int port = 0;
    const auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    // from_chars stops at the first character that does not fit, so comparing the end pointer is
    // what refuses "1x". A minus sign does parse, and the range test below turns it away.
    if (portText.empty() || ec != std::errc{} || end != portText.data() + portText.size())
        return fail(std::string(word) + " needs one port number");
    if (!opcodeText.empty()) {
        unsigned opcode = 0;
        const auto [opEnd, opEc] = std::from_chars(opcodeText.data(), opcodeText.data() + opcodeText.size(), opcode, 16);
        // Base 16 takes no prefix: "2A" gives 42, while "0x2A" stops at the x and is refused.
        if (opEc != std::errc{} || opEnd != opcodeText.data() + opcodeText.size() || opcode > 0xFF)
            return fail("hang takes an opcode of two hex digits after the port");
        command.opcode = static_cast<int>(opcode);
    }
    if (port < 1 || port > ports)
        return fail("port " + std::to_string(port) + " is not one of 1.." + std::to_string(ports));
    command.port = port;
    return command;
}

} // namespace velmira::usbfront
