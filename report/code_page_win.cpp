/*
 * Asks Windows for the current ANSI code page through GetACP.
 */
#include "report/code_page.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

unsigned ansi_code_page() {
    return GetACP();
}
