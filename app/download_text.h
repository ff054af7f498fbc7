#pragma once

#include "download/download_events.h"

#include <QStringList>

// The terminal's messages for one step of a download, in order, clear markers included. The one
// place the window words a download; users search the terminal for these texts, typos and all.
QStringList download_terminal_lines(const DownloadEvent &event);
