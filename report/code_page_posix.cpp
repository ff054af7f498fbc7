/*
 * Returns 0, which makes info_codec choose Windows-1252.
 */
#include "report/code_page.h"

unsigned ansi_code_page() {
    return 0;
}
