/*
 * Changes a logger's recording settings by read, modify and write. run_configure starts from the
 * parameters the session has already read, replaces those named on the command line, writes the
 * whole set and compares what the logger then reports with what was wanted. configure_descriptor
 * declares the options and binds the command to that function. Both sides take option names from
 * the same sensor and setting tables, which is what lets them meet.
 */
#include "cli/configure_command.h"

#include "cli/command_options.h"
#include "cli/command_reports.h"
#include "cli/info_command.h"
#include "config/overview.h"
#include "session/logger_session.h"

// The session must have read the configuration before this is called: settings not named on the
// command line are written back with the values found in its model.
int run_configure(const CliArguments &args, LoggerSession &session, const CliStreams &io) {
    // The parser took only the words of each setting, so every value has its row.
    RecordingParameters wanted = writable_parameters(session.model());
    for (const SensorMemory *sensor : kSensors) {
        const QString option = QLatin1String(sensor->key);
        if (args.has(option)) {
            // The word is looked up in kSwitch and code 1 means on. The row is dereferenced
            // unchecked, which relies on the parser having refused other words.
            set_switch(wanted, *sensor, kSwitch.row_of_word(args.value(option))->code == 1);
        }
    }
    for (const Setting *setting : kParameterSettings) {
        const QString option = QLatin1String(setting->option);
        if (args.has(option)) {
            // The arrow binds tighter than .*, so this reads wanted.*(setting->code): each setting
            // carries a pointer to the field it fills. With --acc-rate 25, the row for the word
            // "25" supplies the code stored there.
            wanted.*setting->code = setting->row_of_word(args.value(option))->code;
        }
    }

    if (args.options.isEmpty()) {
        complain(io, QStringLiteral("nothing to change; the configuration stays as it is."));
        return run_info(args, session, io);
    }
    // This status also covers the read back, so Ok means that neither the write nor a read back
    // reported a failure.
    const ExitStatus status = report_command(session.write_configuration(wanted), session,
                                             QStringLiteral("configuration write"), io);
    if (status != ExitStatus::Ok) {
        return exit_code(status);
    }
    // Printed before the comparison because the complaint below points to "the values shown
    // above". Its own exit code is dropped: the comparison decides the result.
    run_info(args, session, io);
    if (!same_configuration(writable_parameters(session.model()), wanted)) {
        complain(io, QStringLiteral("the logger did not take the new configuration; it reports "
                                    "the values shown above."));
        return exit_code(ExitStatus::LoggerFailed);
    }
    return exit_code(ExitStatus::Ok);
}

CliCommand configure_descriptor() {
    CliCommand configure;
    configure.name = QStringLiteral("configure");
    configure.summary = QStringLiteral("change what the logger records");
    configure.description = QStringLiteral(
        "Reads the configuration, changes only the settings given, writes the whole user "
        "configuration back exactly as the window's Update Config does, reads it again and prints "
        "the result. Without any option nothing is written.");
    // run_configure finds these by sensor key or setting name. An option added here without a row
    // in kSensors or kParameterSettings would be accepted and then ignored by its loops.
    configure.options = {
        switch_of(kAccelerometer, "accelerometer recording"),
        setting_option(kAccRate, "HZ", "accelerometer sample rate: 10, 25 or 50"),
        setting_option(kAccRange, "G", "accelerometer range in g: 2, 4, 8 or 16"),
        switch_of(kMagnetometer, "magnetometer recording"),
        setting_option(kMagRate, "HZ", "magnetometer sample rate: 10, 20 or 50"),
        setting_option(kMagResolution, "half|full",
                       "magnetometer resolution: half (8 bit) or full (16 bit)"),
        switch_of(kLight, "light sensor recording"),
        switch_of(kTemperature, "temperature sensor recording"),
    };
    configure.examples = QStringList{
        QStringLiteral("talmur-motion-cli -p /dev/ttyUSB0 configure --acc on --acc-rate 25 "
                       "--acc-range 4"),
        QStringLiteral("talmur-motion-cli -p /dev/ttyUSB0 configure --mag off --light on")};
    configure.on_session = [](const CliArguments &args, LoggerSession &session,
                              const CliStreams &io,
                              std::optional<qint64>) { return run_configure(args, session, io); };
    configure.done = [](const CliArguments &args, const LoggerSession &, std::optional<qint64>) {
        // The json option is taken off the count: "--acc on --json" gives 2 > 1, so "configured".
        return args.options.size() > (args.json() ? 1 : 0) ? QStringLiteral("configured")
                                                           : QStringLiteral("nothing to change");
    };
    return configure;
}
