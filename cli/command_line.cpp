#include "cli/command_line.h"

#include "logger/sensors.h"

#include <QTextStream>

#include <algorithm>

namespace {

const QString kProgram = QStringLiteral("talmur-motion-cli");
// The sensors by their short names, then "all".
QStringList sensor_choices() {
    QStringList keys;
    for (const SensorMemory *sensor : kSensors) {
        keys.append(QString::fromLatin1(sensor->key));
    }
    keys.append(QStringLiteral("all"));
    return keys;
}
// "on" first, as the help and the errors have always listed them.
QStringList switch_words() {
    return {QString::fromLatin1(kSwitch.at(1).word), QString::fromLatin1(kSwitch.at(0).word)};
}

CliOption switch_option(const char *name, const char *help) {
    return {QString::fromLatin1(name), QString(), {}, QString::fromUtf8(help)};
}

CliOption value_option(const char *name, const char *value_name, const QStringList &allowed,
                       const char *help) {
    return {QString::fromLatin1(name), QString::fromLatin1(value_name), allowed,
            QString::fromUtf8(help)};
}

// A sensor's switch, named after the sensor.
CliOption switch_of(const SensorMemory &sensor, const char *help) {
    return value_option(sensor.key, "on|off", switch_words(), help);
}

// A recording parameter, with the words of its setting.
CliOption setting_option(const Setting &setting, const char *value_name, const char *help) {
    return value_option(setting.option, value_name, setting.words(), help);
}

std::vector<CliCommand> make_commands() {
    const QStringList kSensorChoices = sensor_choices();
    std::vector<CliCommand> commands;

    CliCommand ports;
    ports.name = QStringLiteral("ports");
    ports.summary = QStringLiteral("list the serial ports, one full device path per line");
    ports.description = QStringLiteral(
        "Lists the serial ports the system reports by full device path, then the paths named in "
        "TALMUR_MOTION_EXTRA_PORTS (separated by ':'), one per line: the same list "
        "as the window's R button, but by path.");
    ports.ports = PortUse::None;
    ports.examples = QStringList{QStringLiteral("talmur-motion-cli ports")};
    commands.push_back(ports);

    CliCommand info;
    info.name = QStringLiteral("info");
    info.summary = QStringLiteral("read the logger's configuration and show it");
    info.description = QStringLiteral(
        "Reads the logger's configuration and prints its identity, firmware, bootloader, clock, "
        "state, temperature, voltage and, per sensor, whether it records, its rate and range or "
        "resolution, written sectors and blocks, free memory and days left. With --json, one JSON "
        "object instead; values the logger did not report are null.");
    info.options = {switch_option("json", "print one JSON object instead of the overview")};
    info.examples =
        QStringList{QStringLiteral("talmur-motion-cli -p /dev/ttyUSB0 info"),
                    QStringLiteral("talmur-motion-cli -p COM3 info --json > logger.json")};
    commands.push_back(info);

    CliCommand configure;
    configure.name = QStringLiteral("configure");
    configure.summary = QStringLiteral("change what the logger records");
    configure.description = QStringLiteral(
        "Reads the configuration, changes only the settings given, writes the whole user "
        "configuration back exactly as the window's Update Config does, reads it again and prints "
        "the result. Without any option nothing is written.");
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
    commands.push_back(configure);

    CliCommand activate;
    activate.name = QStringLiteral("activate");
    activate.summary = QStringLiteral("start recording");
    activate.description = QStringLiteral(
        "Switches recording on, reads the configuration back and prints the logger's state.");
    activate.examples = QStringList{QStringLiteral("talmur-motion-cli -p /dev/ttyUSB0 activate")};
    commands.push_back(activate);

    CliCommand deactivate;
    deactivate.name = QStringLiteral("deactivate");
    deactivate.summary = QStringLiteral("stop recording");
    deactivate.description = QStringLiteral(
        "Switches recording off, reads the configuration back and prints the logger's state.");
    deactivate.examples =
        QStringList{QStringLiteral("talmur-motion-cli -p /dev/ttyUSB0 deactivate")};
    commands.push_back(deactivate);

    CliCommand set_time;
    set_time.name = QStringLiteral("set-time");
    set_time.summary = QStringLiteral("set the logger's clock to this computer's UTC time");
    set_time.description = QStringLiteral(
        "Sets the logger's clock to this computer's UTC time and reads the configuration back. "
        "With --info-file it also writes the information file into the Documents folder (or "
        "--out DIR), as the window's Set Time and Generate Info file does, and prints its path; "
        "a folder that is not there is said before anything is sent.");
    set_time.options = {
        switch_option("info-file", "also write the information file"),
        value_option("out", "DIR", {}, "the information file's folder (default: ~/Documents)")};
    set_time.examples =
        QStringList{QStringLiteral("talmur-motion-cli -p /dev/ttyUSB0 set-time"),
                    QStringLiteral("talmur-motion-cli -p /dev/ttyUSB0 set-time --info-file")};
    commands.push_back(set_time);

    CliCommand download;
    download.name = QStringLiteral("download");
    download.arguments = kSensorChoices.join(QLatin1Char('|'));
    download.allowed = kSensorChoices;
    download.summary = QStringLiteral("download a sensor's blocks into data files");
    download.description = QStringLiteral(
        "Downloads the recorded blocks of one sensor (or of all four, one after the other) into "
        "sensor data files, the same files the window's Read buttons write, and prints each "
        "file's full path on its own line. Progress goes to standard error. Give -p several times "
        "to download several loggers at once.\n\n"
        "With --continue, each sensor goes on in its newest file in DIR of the recording the "
        "logger holds now (told by block 1): a download that ended early gets its missing "
        "blocks, a complete one the blocks the logger recorded since. The file is checked "
        "against its receipt, and the logger is asked first whether it still holds the file's "
        "blocks (its count, then the file's last and first block, byte for byte). If it does "
        "not, it recorded again since: the old file is left as it is, and a new file starts at "
        "block 1. With nothing to continue, a new file starts at block 1 too. A download that "
        "starts after block 1 reads block 1 first, so its receipt names the recording.\n\n"
        "Ctrl+C (SIGINT) or SIGTERM stops the downloads after the block in progress: the files "
        "keep whole blocks, their receipts say cancelled, and the exit status is 130 (SIGINT) or "
        "143 (SIGTERM); --continue goes on from there. A second Ctrl+C while stopping is "
        "ignored.\n\n"
        "A download counts as done only once its receipt is written: if the receipt cannot be "
        "written (a full disk), the exit status is 1.");
    download.ports = PortUse::Several;
    download.options = {
        value_option("from", "N", {}, "start at block N (counted from 1; default 1)"),
        value_option("out", "DIR", {}, "write the files into DIR (default: ~/Documents)"),
        switch_option("continue", "go on in each sensor's newest file in DIR (see above)"),
    };
    download.options[0].whole_number = true;
    download.examples = QStringList{
        QStringLiteral("talmur-motion-cli -p /dev/ttyUSB0 download all"),
        QStringLiteral("talmur-motion-cli -p /dev/ttyUSB0 download acc --from 41 --out /data"),
        QStringLiteral("talmur-motion-cli -p /dev/ttyUSB0 -p /dev/ttyUSB1 download all"),
        QStringLiteral("talmur-motion-cli -p /dev/ttyUSB0 download acc --continue")};
    commands.push_back(download);

    CliCommand erase;
    erase.name = QStringLiteral("erase");
    erase.arguments = kSensorChoices.join(QLatin1Char('|'));
    erase.allowed = kSensorChoices;
    erase.summary = QStringLiteral("erase a sensor's data, or all data");
    erase.description = QStringLiteral(
        "Erases the data of one sensor or of all sensors. The logger is asked how many blocks it "
        "holds and its first and last block are read: unless every block is in an intact data "
        "file here (--out, and the folders the history saw this logger's downloads go to) and "
        "those two blocks match the saved ones byte for byte, it refuses with exit status 3. "
        "Then, on a terminal, it asks, naming the logger; without a terminal it refuses (exit "
        "status 3) and sends nothing unless --yes is given. Right before the erase the counts "
        "are asked again: a logger that recorded more meanwhile is not erased either.");
    erase.options = {
        switch_option("yes", "erase without asking"),
        switch_option("force", "erase even data not saved completely on this computer"),
        value_option("out", "DIR", {},
                     "the folder the data was downloaded into (default: ~/Documents)"),
    };
    erase.examples = QStringList{
        QStringLiteral("talmur-motion-cli -p /dev/ttyUSB0 erase acc"),
        QStringLiteral("talmur-motion-cli -p /dev/ttyUSB0 erase all --yes --out /data")};
    commands.push_back(erase);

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
    commands.push_back(verify);

    CliCommand history;
    history.name = QStringLiteral("history");
    history.arguments = QStringLiteral("[LOGGER_ID]");
    history.takes_logger_id = true;
    history.summary = QStringLiteral("every recorded event, of one logger or of all");
    history.description = QStringLiteral(
        "Prints what the tools did to loggers, oldest first: every configuration read, set "
        "time, configuration write, activation, erase and download, with its UTC time and "
        "outcome, and for a download the station that holds the file. Give a logger id for that "
        "logger's events only. --csv writes CSV with a "
        "header line (the last column holds every detail as JSON); --json one JSON array. The "
        "history is read from --history PATH (a file, or a server's "
        "postgresql://USER@HOST:PORT/DBNAME), else TALMUR_MOTION_HISTORY, else the user's "
        "application data folder.");
    history.ports = PortUse::None;
    history.options = {switch_option("json", "print one JSON array"),
                       switch_option("csv", "print CSV with a header line")};
    history.examples = QStringList{QStringLiteral("talmur-motion-cli history 298"),
                                   QStringLiteral("talmur-motion-cli history --csv > fleet.csv")};
    commands.push_back(history);

    CliCommand fleet;
    fleet.name = QStringLiteral("fleet");
    fleet.summary = QStringLiteral("one line per logger ever read: may it be erased?");
    fleet.description = QStringLiteral(
        "Prints one line per logger in the history: its id, when it was last seen, its voltage "
        "and firmware at the last read, its clock drift since it was last set, and whether every "
        "block it held at its last read is saved in intact data files (their SHA-256 checked "
        "against the download's receipt; another station's complete downloads count as their "
        "record says). Under each logger, the files that hold its data and the station each is "
        "on. A logger marked \"yes\" can be erased and redeployed.");
    fleet.ports = PortUse::None;
    fleet.options = {switch_option("json", "print one JSON array"),
                     switch_option("csv", "print CSV with a header line, as the window exports "
                                          "its Fleet table")};
    fleet.examples = QStringList{QStringLiteral("talmur-motion-cli fleet"),
                                 QStringLiteral("talmur-motion-cli fleet --json"),
                                 QStringLiteral("talmur-motion-cli fleet --csv > fleet.csv")};
    commands.push_back(fleet);

    CliCommand history_import;
    history_import.name = QStringLiteral("history-import");
    history_import.arguments = QStringLiteral("FILE.sqlite...");
    history_import.takes_files = true;
    history_import.summary =
        QStringLiteral("copy a station's history file into the history in use");
    history_import.description = QStringLiteral(
        "Copies every event of each SQLite history file into the history named by --history or "
        "TALMUR_MOTION_HISTORY, usually the lab's server, and prints how many were added. Events "
        "already there are left out, so importing a file again adds nothing. Events from before "
        "stations were recorded are filed under this station (TALMUR_MOTION_STATION, else the "
        "host name): run it on the computer that wrote the file.");
    history_import.ports = PortUse::None;
    history_import.examples = QStringList{QStringLiteral(
        "talmur-motion-cli history-import ~/.local/share/talmur-motion/history.sqlite "
        "--history postgresql://fieldpc@db.lab.example:5432/talmur")};
    commands.push_back(history_import);

    CliCommand scan;
    scan.name = QStringLiteral("scan");
    scan.summary = QStringLiteral("which loggers are plugged in, and may each be erased?");
    scan.description = QStringLiteral(
        "Asks every candidate port at once for a logger and prints one row per port: the port, "
        "the logger's id, its state, its written blocks per sensor (acc/mag/light/temp), its "
        "voltage and whether all its data is saved: each logger is asked again for its counts "
        "and block 1 and held against its files in Documents and the folders the history saw "
        "(\"NO (acc 31)\" names the blocks in no intact file). A port that does not answer says "
        "\"no logger\". The ports are "
        "the system's serial ports and TALMUR_MOTION_EXTRA_PORTS, or those --ports matches.");
    scan.ports = PortUse::Look;
    scan.options = {
        switch_option("json", "print one JSON array, an object per port"),
        value_option("timeout", "MS", {}, "how long a port may stay silent (default 1000)")};
    scan.options[1].whole_number = true;
    scan.examples = QStringList{QStringLiteral("talmur-motion-cli scan"),
                                QStringLiteral("talmur-motion-cli scan --ports '/dev/ttyUSB*' "
                                               "--json")};
    commands.push_back(scan);

    CliCommand sync;
    sync.name = QStringLiteral("sync");
    sync.arguments = QStringLiteral("[SENSOR...]");
    sync.allowed = kSensorChoices;
    sync.takes_sensors = true;
    sync.summary = QStringLiteral("fetch whatever of each logger is not saved yet");
    sync.description = QStringLiteral(
        "For each logger and sensor (all four unless named): skips what DIR already holds "
        "completely of the recording the logger holds now (told by block 1), continues an "
        "unfinished file of it, downloads what was never downloaded (a logger recorded again "
        "since into a new file), then checks every file against its receipt and the logger. Run it "
        "again after a failure, a Ctrl+C or a "
        "pulled cable and it fetches exactly what is still missing. The summary shows, per "
        "sensor, the blocks saved of those the logger holds.");
    sync.options = {value_option("out", "DIR", {}, "the data folder (default: ~/Documents)")};
    sync.examples = QStringList{QStringLiteral("talmur-motion-cli --all sync --out /data"),
                                QStringLiteral("talmur-motion-cli --logger 298,305 sync acc")};
    commands.push_back(sync);

    CliCommand deploy;
    deploy.name = QStringLiteral("deploy");
    deploy.summary = QStringLiteral("prepare loggers for the field from a profile or a plan");
    deploy.description = QStringLiteral(
        "Per logger: erases all its data (with --erase, and only when every block of it is saved "
        "in DIR), writes the profile's configuration, sets its clock (every logger on the same "
        "second), starts recording (with --activate), then reads it back and compares it with "
        "the profile. A profile is a file of key=value words with configure's option names, "
        "e.g. \"acc=on acc-rate=25 acc-range=4 mag=off light=on temp=on\". A plan is a CSV "
        "file with a header line (logger_id, then the same names) and one row per logger id; a "
        "row with the id * is for every logger not listed.");
    deploy.options = {
        value_option("profile", "FILE", {}, "the same settings for every logger"),
        value_option("plan", "FILE.csv", {}, "each logger's settings by its id"),
        switch_option("erase", "erase all data first, if it is all saved in DIR"),
        switch_option("activate", "start recording once set up"),
        switch_option("yes", "erase without asking"),
        value_option("out", "DIR", {}, "where the data was saved (default: ~/Documents)"),
    };
    deploy.examples = QStringList{
        QStringLiteral("talmur-motion-cli --all deploy --profile summer.txt --activate"),
        QStringLiteral(
            "talmur-motion-cli --all deploy --plan sheet.csv --erase --yes --out /data")};
    commands.push_back(deploy);

    CliCommand check;
    check.name = QStringLiteral("check");
    check.summary = QStringLiteral("compare loggers' configuration with a profile or a plan");
    check.description = QStringLiteral(
        "Reads each logger's configuration and compares it with its profile; changes nothing. "
        "Exit status 1 when any logger differs, each difference said on its own line.");
    check.options = {value_option("profile", "FILE", {}, "the same settings for every logger"),
                     value_option("plan", "FILE.csv", {}, "each logger's settings by its id")};
    check.examples =
        QStringList{QStringLiteral("talmur-motion-cli --all check --profile summer.txt")};
    commands.push_back(check);

    CliCommand station;
    station.name = QStringLiteral("station");
    station.summary = QStringLiteral("handle every logger plugged in, until stopped");
    station.description = QStringLiteral(
        "Watches the ports (looked at again every second) and handles each logger plugged in: "
        "syncs its data into DIR, then, as asked, erases it once everything is saved, writes the "
        "profile's configuration, sets its clock and starts recording; then prints one result "
        "line and leaves the port alone until the logger is unplugged. A logger pulled out on "
        "the way gets a line saying so; plugged in again, its download goes on. --once handles "
        "the loggers present at the start, prints the summary and exits. Ctrl+C or SIGTERM stop "
        "every logger after its current block.");
    station.ports = PortUse::Look;
    station.options = {
        value_option("out", "DIR", {}, "the data folder (default: ~/Documents)"),
        switch_option("erase-when-saved", "erase a logger once all its data is saved"),
        value_option("profile", "FILE", {}, "configure every logger with this profile"),
        value_option("plan", "FILE.csv", {}, "configure each logger by its row of the plan"),
        switch_option("set-time", "set each logger's clock"),
        switch_option("activate", "start recording once set up"),
        switch_option("once", "handle the loggers present now, then exit"),
        switch_option("json", "one JSON object per logger handled (JSON lines)"),
    };
    station.examples = QStringList{
        QStringLiteral("talmur-motion-cli station --out /data --erase-when-saved --profile "
                       "summer.txt --set-time --activate"),
        QStringLiteral("talmur-motion-cli station --once --ports '/dev/ttyUSB*' --out /data")};
    commands.push_back(station);

    // Every command that reports on loggers can report in JSON lines, for a lab's scripts.
    for (CliCommand &command : commands) {
        if (command.ports == PortUse::Several && !command.option(QStringLiteral("json"))) {
            command.options.push_back(
                switch_option("json", "print one JSON object per logger (JSON lines)"));
        }
    }
    return commands;
}

bool is_whole_number(const QString &text) {
    bool ok = false;
    const qulonglong value = text.toULongLong(&ok);
    return ok && value >= 1 && value <= 0xFFFFFFFFull && !text.startsWith(QLatin1Char('+'));
}

QString try_help(const CliCommand *command) {
    return command ? QStringLiteral("Try '%1 %2 --help'.").arg(kProgram, command->name)
                   : QStringLiteral("Try '%1 --help'.").arg(kProgram);
}

// Help paragraphs are kept to a width that reads well in an 80-column terminal; a blank line
// ("\n\n") in the text starts a new paragraph.
QString wrapped(const QString &paragraphs, int width = 78) {
    const QStringList parts = paragraphs.split(QStringLiteral("\n\n"));
    if (parts.size() > 1) {
        QStringList texts;
        for (const QString &part : parts) {
            texts.append(wrapped(part, width));
        }
        return texts.join(QStringLiteral("\n\n"));
    }
    const QString &paragraph = paragraphs;
    QString text;
    int column = 0;
    const QStringList words = paragraph.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString &word : words) {
        if (column > 0 && column + 1 + word.size() > width) {
            text += QLatin1Char('\n');
            column = 0;
        } else if (column > 0) {
            text += QLatin1Char(' ');
            ++column;
        }
        text += word;
        column += word.size();
    }
    return text;
}

QString usage_error(const QString &what, const CliCommand *command) {
    return what + QLatin1Char('\n') + try_help(command);
}

// The command name a slip of the keyboard most likely meant: one within two edits, or the one
// the word begins.
const CliCommand *nearest_command(const QString &word) {
    const auto distance = [](const QString &a, const QString &b) {
        std::vector<int> row(static_cast<size_t>(b.size()) + 1);
        for (size_t j = 0; j < row.size(); ++j) {
            row[j] = static_cast<int>(j);
        }
        for (int i = 1; i <= a.size(); ++i) {
            int diagonal = row[0];
            row[0] = i;
            for (int j = 1; j <= b.size(); ++j) {
                const int above = row[static_cast<size_t>(j)];
                row[static_cast<size_t>(j)] =
                    std::min({above + 1, row[static_cast<size_t>(j) - 1] + 1,
                              diagonal + (a.at(i - 1) == b.at(j - 1) ? 0 : 1)});
                diagonal = above;
            }
        }
        return row.back();
    };
    const CliCommand *best = nullptr;
    int best_distance = 3;
    for (const CliCommand &command : cli_commands()) {
        const int d = command.name.startsWith(word.toLower()) && word.size() >= 2
                          ? 1
                          : distance(word.toLower(), command.name);
        if (d < best_distance) {
            best = &command;
            best_distance = d;
        }
    }
    return best;
}

// Which loggers a command works on: named by -p, or found by a scan (--all, --logger) in the
// places --ports names. Empty when the line is fine.
QString selection_error(CliArguments &parsed, const CliCommand &command) {
    const int ways = (parsed.ports.isEmpty() ? 0 : 1) + (parsed.all_ports ? 1 : 0) +
                     (parsed.logger_ids.isEmpty() ? 0 : 1);
    switch (command.ports) {
    case PortUse::None:
        if (ways > 0 || !parsed.port_globs.isEmpty()) {
            return usage_error(
                QStringLiteral("'%1' talks to no logger; leave out -p, --all, --logger and --ports")
                    .arg(command.name),
                &command);
        }
        return QString();
    case PortUse::Look:
        if (ways > 0) {
            return usage_error(QStringLiteral("'%1' looks at every port itself; say where with "
                                              "--ports GLOB instead of -p, --all or --logger")
                                   .arg(command.name),
                               &command);
        }
        return QString();
    case PortUse::Several:
        break;
    }
    if (ways == 0) {
        return usage_error(QStringLiteral("'%1' needs the logger's port: -p PORT (or --all, or "
                                          "--logger ID)")
                               .arg(command.name),
                           &command);
    }
    if (ways > 1) {
        return usage_error(QStringLiteral("give -p, --all or --logger, not more than one of them"),
                           &command);
    }
    if (!parsed.port_globs.isEmpty() && !parsed.ports.isEmpty()) {
        return usage_error(
            QStringLiteral("--ports says where --all and --logger look; leave it out with -p"),
            &command);
    }
    if (parsed.ports.removeDuplicates() > 0) {
        return usage_error(QStringLiteral("a port is given twice"), &command);
    }
    return QString();
}

} // namespace

const CliOption *CliCommand::option(const QString &name) const {
    for (const CliOption &candidate : options) {
        if (candidate.name == name) {
            return &candidate;
        }
    }
    return nullptr;
}

const std::vector<CliCommand> &cli_commands() {
    static const std::vector<CliCommand> commands = make_commands();
    return commands;
}

const CliCommand *find_command(const QString &name) {
    for (const CliCommand &command : cli_commands()) {
        if (command.name == name) {
            return &command;
        }
    }
    return nullptr;
}

ParseOutcome parse_command_line(const QStringList &arguments) {
    ParseOutcome outcome;
    CliArguments &parsed = outcome.arguments;
    bool positional_seen = false;

    for (int i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        const CliCommand *command = parsed.command;

        // A value may follow as the next argument or after '=' (and straight after -p).
        QString name;
        std::optional<QString> inline_value;
        if (argument.startsWith(QLatin1String("--")) && argument.size() > 2) {
            name = argument.mid(2);
            const int equals = name.indexOf(QLatin1Char('='));
            if (equals >= 0) {
                inline_value = name.mid(equals + 1);
                name = name.left(equals);
            }
        } else if (argument == QLatin1String("-p") || argument == QLatin1String("-h")) {
            name =
                argument == QLatin1String("-p") ? QStringLiteral("port") : QStringLiteral("help");
        } else if (argument.startsWith(QLatin1String("-p")) && argument.size() > 2) {
            name = QStringLiteral("port");
            inline_value = argument.mid(2);
        } else if (argument.startsWith(QLatin1Char('-')) && argument.size() > 1) {
            outcome.error =
                usage_error(QStringLiteral("unknown option '%1'").arg(argument), command);
            return outcome;
        }

        const auto take_value = [&](const QString &option_name) -> std::optional<QString> {
            if (inline_value) {
                return inline_value;
            }
            if (i + 1 >= arguments.size()) {
                outcome.error = usage_error(
                    QStringLiteral("option '--%1' needs a value").arg(option_name), command);
                return std::nullopt;
            }
            return arguments.at(++i);
        };

        if (name.isEmpty()) {
            if (!command) {
                parsed.command = find_command(argument);
                if (!parsed.command) {
                    QString text = QStringLiteral("unknown command '%1'").arg(argument);
                    if (const CliCommand *near = nearest_command(argument)) {
                        text += QStringLiteral("; did you mean '%1'?").arg(near->name);
                    }
                    outcome.error = usage_error(text, nullptr);
                    return outcome;
                }
                continue;
            }
            if (command->takes_files) {
                parsed.files.append(argument);
                continue;
            }
            if (command->takes_sensors) {
                if (!command->allowed.contains(argument)) {
                    outcome.error =
                        usage_error(QStringLiteral("'%1' is not one of %2")
                                        .arg(argument, command->allowed.join(QStringLiteral(", "))),
                                    command);
                    return outcome;
                }
                if (!parsed.files.contains(argument)) {
                    parsed.files.append(argument);
                }
                continue;
            }
            if (command->takes_logger_id && !positional_seen) {
                bool ok = false;
                argument.toUInt(&ok);
                if (!ok || argument.startsWith(QLatin1Char('+'))) {
                    outcome.error = usage_error(
                        QStringLiteral("'%1' is not a logger id (a whole number)").arg(argument),
                        command);
                    return outcome;
                }
                parsed.positional = argument;
                positional_seen = true;
                continue;
            }
            if (command->allowed.isEmpty() || positional_seen) {
                outcome.error = usage_error(QStringLiteral("unexpected argument '%1' for '%2'")
                                                .arg(argument, command->name),
                                            command);
                return outcome;
            }
            if (!command->allowed.contains(argument)) {
                outcome.error =
                    usage_error(QStringLiteral("'%1' is not one of %2")
                                    .arg(argument, command->allowed.join(QStringLiteral(", "))),
                                command);
                return outcome;
            }
            parsed.positional = argument;
            positional_seen = true;
            continue;
        }

        if (name == QLatin1String("help") || name == QLatin1String("version")) {
            if (inline_value) {
                outcome.error =
                    usage_error(QStringLiteral("option '--%1' takes no value").arg(name), command);
                return outcome;
            }
            (name == QLatin1String("help") ? parsed.help : parsed.version) = true;
            continue;
        }
        if (name == QLatin1String("history")) {
            const std::optional<QString> value = take_value(name);
            if (!value) {
                return outcome;
            }
            if (value->isEmpty()) {
                outcome.error = usage_error(QStringLiteral("the history path is empty"), command);
                return outcome;
            }
            parsed.options.insert(name, *value);
            continue;
        }
        if (name == QLatin1String("all")) {
            if (inline_value) {
                outcome.error =
                    usage_error(QStringLiteral("option '--all' takes no value"), command);
                return outcome;
            }
            parsed.all_ports = true;
            continue;
        }
        if (name == QLatin1String("logger") || name == QLatin1String("ports")) {
            const std::optional<QString> value = take_value(name);
            if (!value) {
                return outcome;
            }
            if (name == QLatin1String("ports")) {
                if (value->isEmpty()) {
                    outcome.error =
                        usage_error(QStringLiteral("the --ports pattern is empty"), command);
                    return outcome;
                }
                parsed.port_globs.append(*value);
                continue;
            }
            for (const QString &id : value->split(QLatin1Char(','))) {
                bool ok = false;
                id.toUInt(&ok);
                if (!ok || id.startsWith(QLatin1Char('+'))) {
                    outcome.error = usage_error(
                        QStringLiteral("'%1' is not a logger id (a whole number)").arg(id),
                        command);
                    return outcome;
                }
                if (!parsed.logger_ids.contains(id)) {
                    parsed.logger_ids.append(id);
                }
            }
            continue;
        }
        if (name == QLatin1String("port")) {
            const std::optional<QString> value = take_value(name);
            if (!value) {
                return outcome;
            }
            if (value->isEmpty()) {
                outcome.error = usage_error(QStringLiteral("the port name is empty"), command);
                return outcome;
            }
            parsed.ports.append(*value);
            continue;
        }

        const CliOption *option = command ? command->option(name) : nullptr;
        if (!option) {
            outcome.error = usage_error(
                command ? QStringLiteral("'%1' has no option '--%2'").arg(command->name, name)
                        : QStringLiteral("unknown option '--%1'").arg(name),
                command);
            return outcome;
        }
        if (parsed.options.contains(name)) {
            outcome.error =
                usage_error(QStringLiteral("option '--%1' is given twice").arg(name), command);
            return outcome;
        }
        if (option->value_name.isEmpty()) {
            if (inline_value) {
                outcome.error =
                    usage_error(QStringLiteral("option '--%1' takes no value").arg(name), command);
                return outcome;
            }
            parsed.options.insert(name, QString());
            continue;
        }
        const std::optional<QString> value = take_value(name);
        if (!value) {
            return outcome;
        }
        if (!option->allowed.isEmpty() && !option->allowed.contains(*value)) {
            outcome.error =
                usage_error(QStringLiteral("'%1' is not a value of '--%2' (one of %3)")
                                .arg(*value, name, option->allowed.join(QStringLiteral(", "))),
                            command);
            return outcome;
        }
        if (option->whole_number && !is_whole_number(*value)) {
            outcome.error = usage_error(
                QStringLiteral("'%1' is not a block number for '--%2' (a whole number from 1)")
                    .arg(*value, name),
                command);
            return outcome;
        }
        if (!option->whole_number && option->allowed.isEmpty() && value->isEmpty()) {
            outcome.error =
                usage_error(QStringLiteral("option '--%1' needs a value").arg(name), command);
            return outcome;
        }
        parsed.options.insert(name, *value);
    }

    // Help and version answer whatever else the line holds; only they run without a command.
    if (parsed.help || parsed.version) {
        return outcome;
    }
    const CliCommand *command = parsed.command;
    if (!command) {
        outcome.error = usage_error(QStringLiteral("no command given"), nullptr);
        return outcome;
    }
    if (!command->allowed.isEmpty() && !command->takes_sensors && parsed.positional.isEmpty()) {
        outcome.error =
            usage_error(QStringLiteral("'%1' needs one of %2")
                            .arg(command->name, command->allowed.join(QStringLiteral(", "))),
                        command);
        return outcome;
    }
    if (parsed.has(QStringLiteral("json")) && parsed.has(QStringLiteral("csv"))) {
        outcome.error = usage_error(QStringLiteral("give --json or --csv, not both"), command);
        return outcome;
    }
    if (command->takes_files && parsed.files.isEmpty()) {
        outcome.error = usage_error(
            QStringLiteral("'%1' needs at least one %2").arg(command->name, command->arguments),
            command);
        return outcome;
    }
    outcome.error = selection_error(parsed, *command);
    return outcome;
}

QString usage_line(const CliCommand &command) {
    QString line = QStringLiteral("Usage: ") + kProgram;
    if (command.ports == PortUse::Several) {
        line += QStringLiteral(" (-p PORT... | --all | --logger ID[,ID...]) [--ports GLOB]...");
    } else if (command.ports == PortUse::Look) {
        line += QStringLiteral(" [--ports GLOB]...");
    }
    line += QLatin1Char(' ') + command.name;
    if (!command.arguments.isEmpty()) {
        line += QLatin1Char(' ') + command.arguments;
    }
    for (const CliOption &option : command.options) {
        line += QStringLiteral(" [--") + option.name;
        if (!option.value_name.isEmpty()) {
            line += QLatin1Char(' ') + option.value_name;
        }
        line += QLatin1Char(']');
    }
    return line;
}

QString command_help(const CliCommand &command) {
    QString text;
    QTextStream out(&text);
    out << usage_line(command) << "\n\n" << wrapped(command.description) << "\n";

    struct Row {
        QString left;
        QString right;
    };
    std::vector<Row> rows;
    if (command.ports == PortUse::Several) {
        rows.push_back({QStringLiteral("-p, --port PORT"),
                        QStringLiteral("the logger's serial port; repeat for several")});
        rows.push_back({QStringLiteral("--all"), QStringLiteral("every port a logger answers on")});
        rows.push_back({QStringLiteral("--logger ID[,ID...]"),
                        QStringLiteral("the loggers with these ids, wherever they are plugged")});
    }
    if (command.ports != PortUse::None) {
        rows.push_back({QStringLiteral("--ports GLOB"),
                        QStringLiteral("where to look (repeatable; default: the serial ports and "
                                       "TALMUR_MOTION_EXTRA_PORTS)")});
    }
    for (const CliOption &option : command.options) {
        QString left = QStringLiteral("--") + option.name;
        if (!option.value_name.isEmpty()) {
            left += QLatin1Char(' ') + option.value_name;
        }
        rows.push_back({left, option.help});
    }
    rows.push_back({QStringLiteral("-h, --help"), QStringLiteral("show this help")});
    int width = 0;
    for (const Row &row : rows) {
        width = std::max(width, row.left.size());
    }
    out << "\nOptions:\n";
    for (const Row &row : rows) {
        out << "  " << row.left.leftJustified(width + 2) << row.right << "\n";
    }
    out << "\nExamples:\n";
    for (const QString &example : command.examples) {
        out << "  " << example << "\n";
    }
    return text;
}

QString general_help() {
    QString text;
    QTextStream out(&text);
    out << "Usage: " << kProgram << " [-p PORT] COMMAND [OPTIONS]\n\n"
        << "Drives a Talmur Motion logger on a serial port without the window: the same "
           "exchanges,\nthe same files. Results go to standard output; progress and errors to "
           "standard error.\n\nCommands:\n";
    int width = 0;
    for (const CliCommand &command : cli_commands()) {
        width = std::max(width, command.name.size());
    }
    for (const CliCommand &command : cli_commands()) {
        out << "  " << command.name.leftJustified(width + 2) << command.summary << "\n";
    }
    out << "\nOptions:\n"
        << "  -p, --port PORT  the logger's serial port, e.g. /dev/ttyUSB0 or COM3; repeat it\n"
        << "                   for several loggers, which then work side by side\n"
        << "  --all            every port a logger answers on\n"
        << "  --logger ID,...  the loggers with these ids, wherever they are plugged\n"
        << "  --ports GLOB     where --all, --logger and scan look (repeatable; default: the\n"
        << "                   serial ports and TALMUR_MOTION_EXTRA_PORTS)\n"
        << "  --history PATH   the history file to record in and read from; 'off' records\n"
        << "                   nothing (default: TALMUR_MOTION_HISTORY, else the user's\n"
        << "                   application data folder)\n"
        << "  -h, --help       show this help, or a command's help after its name\n"
        << "  --version        show the version\n"
        << "\nExit status:\n"
        << "  0  success\n"
        << "  1  the logger failed or answered wrongly (silent, incomplete, refused, or a "
           "download\n     that ended with errors)\n"
        << "  2  bad usage or a bad value, or an output folder the files cannot be made in;\n"
           "     nothing was sent\n"
        << "  3  refused, to keep data safe\n"
        << "  4  the port could not be opened or was lost\n"
        << "  130, 143  a download stopped by Ctrl+C (SIGINT) or SIGTERM, its files and\n"
           "     receipts left whole\n"
        << "  With several loggers, the highest of their statuses; the summary names each.\n"
        << "\nExamples:\n"
        << "  " << kProgram << " ports\n"
        << "  " << kProgram << " -p /dev/ttyUSB0 info\n"
        << "  " << kProgram << " -p /dev/ttyUSB0 download all --out ~/season-2026\n"
        << "  " << kProgram << " scan\n"
        << "  " << kProgram << " --all sync --out ~/season-2026\n"
        << "  " << kProgram << " download --help\n";
    return text;
}
