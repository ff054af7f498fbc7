#pragma once

#include <QDir>
#include <QString>

// Where both front ends put data files and information files unless told otherwise: the
// user's Documents folder, which the tool never creates (a missing one is reported instead, so
// files do not end up in a folder the user does not know about).
inline QString documents_folder() {
    return QDir(QDir::homePath()).filePath(QStringLiteral("Documents"));
}
