#include "cli/verify_command.h"

#include "cli/exit_status.h"
#include "download/receipt.h"

#include <QDir>

int verify_files(const QStringList &files, const CliStreams &io) {
    bool all_intact = true;
    for (const QString &file : files) {
        const Verification verification = verify_data_file(file);
        const QString name = QDir::toNativeSeparators(file);
        QString report;
        if (verification.intact()) {
            report = name + QStringLiteral(": OK\n");
        } else {
            all_intact = false;
            for (const Mismatch &mismatch : verification.mismatches) {
                report += name + QStringLiteral(": ") + describe(mismatch) + QLatin1Char('\n');
            }
        }
        std::fputs(report.toUtf8().constData(), io.out);
        std::fflush(io.out);
    }
    return exit_code(all_intact ? ExitStatus::Ok : ExitStatus::LoggerFailed);
}
