#pragma once

#include <QString>

class QFile;

// A data file being written is held by its download for the download's whole life, so that
// another process (a second station on a shared folder, the window beside a script) neither
// continues it nor counts it as a copy while blocks still go into it. The hold is advisory:
// readers that do not ask are not stopped, and a crash lets it go with the process.

// Takes the hold on an open file; false when another download holds it.
bool hold_data_file(QFile &file);

// Whether a download (in this process or another) holds the file now.
bool data_file_in_use(const QString &path);
