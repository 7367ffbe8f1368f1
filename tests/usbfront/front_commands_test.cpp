/*
 * Feeds a table of command lines to ParseFrontCommand with a limit of three ports. Accepted rows
 * compare kind, port and opcode; refused rows need only a non-empty error, so their kind and port
 * are placeholders.
 */
#include "usbfront/front_commands.h"

#include <gtest/gtest.h>

namespace velmira::usbfront {
namespace {

TEST(FrontCommands, Lines)
{
    using Kind = FrontCommand::Kind;
    struct Case {
        const char* line;
        bool ok;
        Kind kind;
        int port;
        // Rows that omit it expect -1, meaning no opcode was given: "hang 2" yields -1 but "hang 2
        // ff" yields 0xFF. Opcodes are read as hex, and 1ff is refused because it exceeds one
        // byte.
        int opcode = -1;
    } cases[] = {
        {"plug 1", true, Kind::Plug, 1},
        {"  unplug 3\r\n", true, Kind::Unplug, 3},
        {"hang 2", true, Kind::Hang, 2},
        {"hang 2 ff", true, Kind::Hang, 2, 0xFF},
        {"hang 3 28", true, Kind::Hang, 3, 0x28},
        {"hang 2 1ff", false, Kind::Quit, 0},
        {"hang 2 zz", false, Kind::Quit, 0},
        {"unplug 2 ff", false, Kind::Quit, 0},
        {"trace 1", true, Kind::Trace, 1},
        {"save", true, Kind::Save, 0},
        {"quit", true, Kind::Quit, 0},
        {"plug", false, Kind::Quit, 0},
        {"plug 0", false, Kind::Quit, 0},
        {"plug 4", false, Kind::Quit, 0},  // three ports
        {"plug 1x", false, Kind::Quit, 0},
        {"plug 1 2", false, Kind::Quit, 0},
        {"quit now", false, Kind::Quit, 0},
        {"eject 1", false, Kind::Quit, 0},
        {"", false, Kind::Quit, 0},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto command = ParseFrontCommand(c.line, 3, &error);
        // Must be fatal, since the checks below dereference the optional.
        ASSERT_EQ(command.has_value(), c.ok) << c.line;
        if (c.ok) {
            EXPECT_EQ(command->kind, c.kind) << c.line;
            EXPECT_EQ(command->port, c.port) << c.line;
            EXPECT_EQ(command->opcode, c.opcode) << c.line;
        } else {
            EXPECT_FALSE(error.empty()) << c.line;
        }
    }
}

} // namespace
} // namespace velmira::usbfront
