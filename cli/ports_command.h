#pragma once

#include "cli/command_line.h"

// The command's name, options, help, examples and what runs it, for cli/command_table.cpp.
CliCommand ports_descriptor();
