#pragma once
// The USB front's control lines, one per line on its control pipe:
//   plug N      put disk N back on its port (binds its gadget to its controller)
//   unplug N    take disk N off (unbinds the gadget: the host sees it removed)
//   hang N [OP] disk N receives its next command (the next whose first byte is OP, in
//               hex) and never answers it, until the host resets the transport or port
//   trace N     note every command block disk N receives, with the system's uptime
//   save        write every disk back to its file
//   quit        stop (the disk files are saved)
// Ports count from 1 in the order the disk files were given.

#include <optional>
#include <string>
#include <string_view>

namespace velmira::usbfront {

struct FrontCommand {
    enum class Kind : uint8_t { Plug, Unplug, Hang, Trace, Save, Quit };
    Kind kind = Kind::Quit;
    int port = 0;     // 1..; 0 for save and quit
    int opcode = -1;  // hang: the command's first byte, -1 for any
};

// nullopt for an empty line, an unknown word, or a port missing, out of 1..ports or
// followed by anything; `error` says which.
std::optional<FrontCommand> ParseFrontCommand(std::string_view line, int ports, std::string* error);

} // namespace velmira::usbfront
