#pragma once

#include "cli/command_line.h"

CliCommand ports_descriptor();
