/*
 * Shows hashing as one job of the progress renderer, updated while bytes remain and finished once
 * the count reaches the total.
 */
#include "cli/checking_progress.h"

#include "cli/progress.h"
#include "download/intact_files.h"

#include <QObject>

#include <mutex>

namespace {

const QString kJob = QStringLiteral("~ checking");

void draw(ProgressRenderer &progress, const IntactFiles::Progress &now) {
    // A report of 0 of 0 bytes finishes the line too, so an empty check does not stay on show.
    if (now.bytes_done >= now.bytes_total) {
        progress.finished(kJob);
        return;
    }
    progress.told(kJob, checking_words(QString::number(now.logger_id), now));
}

} // namespace

void show_checking(IntactFiles &intact, ProgressRenderer &progress, QObject *context) {
    if (context) {
        intact.set_progress([context, &progress](const IntactFiles::Progress &now) {
            // The report is copied, since the queued call runs after this callback has returned.
            QMetaObject::invokeMethod(
                context, [&progress, now] { draw(progress, now); }, Qt::QueuedConnection);
        });
        return;
    }
    // The stored callback shares the mutex, which therefore outlives this function.
    auto lock = std::make_shared<std::mutex>();
    intact.set_progress([lock, &progress](const IntactFiles::Progress &now) {
        const std::lock_guard<std::mutex> held(*lock);
        draw(progress, now);
    });
}

void show_checked(ProgressRenderer &progress, const IntactFiles::Progress &now) {
    draw(progress, now);
}

void say_intact_warnings(const IntactFiles &intact, const CliStreams &io) {
    for (const QString &line : intact.warnings()) {
        complain(io, line);
    }
}
