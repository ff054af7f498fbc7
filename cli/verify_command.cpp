/*
 * Checks sensor data files one after another against their receipts and reports each verdict on
 * the output stream, as text lines or as one compact JSON object per file. verify_data_file() does
 * the comparison; the code here turns its result into words and folds the intact flags into one
 * exit status. An intact file that holds only part of the logger's blocks still counts as success,
 * but its text or its JSON "complete" field says so. The descriptor supplies the help texts and a
 * run function that leads back to verify_files().
 */
#include "cli/verify_command.h"

#include "cli/command_options.h"
#include "cli/exit_status.h"
#include "download/receipt.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// An intact file is not always a whole download: one that ended early, or started at a later
// block, holds only part of what the logger had, and "OK" alone would pass for all of it.
QString intact_words(const Receipt &receipt) {
    if (receipt.complete()) {
        return QStringLiteral("OK");
    }
    // A receipt need not know how many blocks the logger held; the wording then says so instead of
    // printing a number.
    const QString of_logger = receipt.blocks_on_logger ? QString::number(*receipt.blocks_on_logger)
                                                       : QStringLiteral("an unknown number of");
    if (receipt.first_block == 1) {
        return QStringLiteral("intact, %1 of %2 blocks").arg(receipt.blocks_saved).arg(of_logger);
    }
    // With nothing saved there is no last block to name, so the range form below is kept for at
    // least one block.
    if (receipt.blocks_saved == 0) {
        return QStringLiteral("intact, no blocks (from block %1) of %2")
            .arg(receipt.first_block)
            .arg(of_logger);
    }
    // The range is inclusive, so its end is the block before next_block().
    return QStringLiteral("intact, blocks %1 to %2 of %3")
        .arg(receipt.first_block)
        .arg(receipt.next_block() - 1)
        .arg(of_logger);
}

} // namespace

int verify_files(const QStringList &files, const CliStreams &io, bool json) {
    // Starts true and can only turn false, so one bad file decides the exit status whatever
    // follows; an empty list ends as Ok.
    bool all_intact = true;
    for (const QString &file : files) {
        const Verification verification = verify_data_file(file);
        const QString name = QDir::toNativeSeparators(file);
        QString report;
        if (json) {
            QStringList problems;
            for (const Mismatch &mismatch : verification.mismatches) {
                problems << describe(mismatch);
            }
            all_intact = all_intact && verification.intact();
            // Intact is not whole: "complete" says whether the file holds every block the logger
            // had, as "OK" does in the text.
            const QJsonValue complete = verification.receipt
                                            ? QJsonValue(verification.receipt->complete())
                                            : QJsonValue(QJsonValue::Null);
            report =
                QString::fromUtf8(
                    QJsonDocument(QJsonObject{{QStringLiteral("file"), name},
                                              {QStringLiteral("intact"), verification.intact()},
                                              {QStringLiteral("complete"), complete},
                                              {QStringLiteral("problems"),
                                               QJsonArray::fromStringList(problems)}})
                        .toJson(QJsonDocument::Compact)) +
                QLatin1Char('\n');
        } else if (verification.intact()) {
            // intact() must imply that a receipt was read, since it is dereferenced here without a
            // test; the JSON branch also runs for files that are not intact, so it tests the
            // receipt and writes null.
            report = name + QStringLiteral(": ") + intact_words(*verification.receipt) +
                     QLatin1Char('\n');
        } else {
            all_intact = false;
            for (const Mismatch &mismatch : verification.mismatches) {
                report += name + QStringLiteral(": ") + describe(mismatch) + QLatin1Char('\n');
            }
        }
        // Written and flushed per file, so a reader on a pipe gets each result before the next
        // file is checked.
        std::fputs(report.toUtf8().constData(), io.out);
        std::fflush(io.out);
    }
    return exit_code(all_intact ? ExitStatus::Ok : ExitStatus::LoggerFailed);
}

CliCommand verify_descriptor() {
    CliCommand verify;
    verify.name = QStringLiteral("verify");
    verify.arguments = QStringLiteral("FILE...");
    verify.takes_files = true;
    verify.summary = QStringLiteral("check data files against their receipts");
    verify.description = QStringLiteral(
        "Checks each sensor data file against the receipt written beside it (FILE.json): its "
        "size, its SHA-256 and the logger id and sensor in its header. Prints \"FILE: OK\" or "
        "what differs, one line each. Exit status 1 when any file differs or has no usable "
        "receipt.");
    verify.ports = PortUse::None;
    verify.options = {switch_option("json", "print one JSON object per file (JSON lines)")};
    verify.examples = QStringList{QStringLiteral("talmur-motion-cli verify ~/Documents/*.bin")};
    verify.run = [](const CliArguments &args, const CliStreams &io) {
        return verify_files(args.files, io, args.json());
    };
    return verify;
}
