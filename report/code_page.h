#pragma once

// The number of the system's code page for non-Unicode text (1252 on Western European and US
// Windows, 65001 where Windows has been switched to UTF-8); 0 on a system that has no such thing.
// One file per platform: code_page_posix.cpp, code_page_win.cpp.
unsigned ansi_code_page();
