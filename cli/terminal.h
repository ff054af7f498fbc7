#pragma once

#include <cstdio>

// True when the stream is a person's terminal (on Windows: a console), not a file, a pipe or
// the null device. One file per platform: terminal_posix.cpp, terminal_win.cpp.
bool is_terminal(std::FILE *stream);

// The terminal's size in columns and rows; false when the stream is no terminal or the system
// does not say.
bool terminal_size(std::FILE *stream, int &columns, int &rows);
