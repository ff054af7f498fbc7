#include "cli/terminal.h"

#include <unistd.h>

bool is_terminal(std::FILE *stream) {
    return stream != nullptr && ::isatty(::fileno(stream)) == 1;
}
