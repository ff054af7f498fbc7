#pragma once

#include <cstdio>

// True when the stream is a person's terminal (on Windows: a console), not a file, a pipe or
// the null device. One file per platform: terminal_posix.cpp, terminal_win.cpp.
bool is_terminal(std::FILE *stream);

// The terminal's size in columns and rows; false when the stream is no terminal or the system
// does not say.
bool terminal_size(std::FILE *stream, int &columns, int &rows);

// A reader that goes away (`| tee` ended by the same Ctrl+C, `| head`) makes writes to that
// stream fail instead of ending the tool, so that a stopping download still closes its files
// and the person still gets the summary on the other stream.
void survive_closed_pipes();
