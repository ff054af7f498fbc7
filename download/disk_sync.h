#pragma once

#include <QString>

// Asks the system to put a file's bytes (or a folder's entries) on the disk itself, not only in its
// cache, before something irreversible happens elsewhere: a power cut right after an erase must not
// take the only other copy with it. Empty text on success, otherwise the system's reason.
QString sync_file_to_disk(const QString &path);
// A new file's name lives in its folder; on systems without a way to sync a folder this does
// nothing.
QString sync_folder_to_disk(const QString &folder);
