// What the tool does differently on Windows, decided by functions that run anywhere: the names
// serial ports are opened by, the order they are listed in, the code page and line ends of the
// information file, where the history lives, and file names that Windows accepts.
#include "download/data_file.h"
#include "download/receipt.h"
#include "history/history_store.h"
#include "link/ports.h"
#include "logger/sensors.h"
#include "report/info_file.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>
#include <QTextCodec>

#include <algorithm>

using OS = QOperatingSystemVersion::OSType;
// Registers the operating system type with Qt's meta-type system, so the test tables can carry it:
// addColumn<OS> and QFETCH(OS, ...) store each cell as a typed value and don't compile for an
// undeclared type. That lets a row name the system it is about and pass it to the function under
// test, so the Windows rules are checked on whatever machine runs the tests.
Q_DECLARE_METATYPE(QOperatingSystemVersion::OSType)

namespace {

// Why Windows would refuse the name for a file, or an empty text when it takes it.
QString windows_name_problem(const QString &name) {
    // The \x00-\x1F escapes reach the regular expression as text and are decoded there, so the
    // literal itself holds no zero byte. The range covers the control characters, which is why
    // "a\tb" is refused.
    static const QRegularExpression forbidden(QStringLiteral("[<>:\"/\\\\|?*\\x00-\\x1F]"));
    // Anchored at both ends, with an optional extension: "nul.txt" is refused because a device
    // name stays reserved with any extension, while "COM10" passes since only one digit may follow
    // COM before a dot or the end.
    static const QRegularExpression device(QStringLiteral("\\A(CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9])"
                                                          "(\\..*)?\\z"),
                                           QRegularExpression::CaseInsensitiveOption);
    // QString::size() counts UTF-16 units, the same units in which Windows limits a file name to
    // 255.
    if (name.isEmpty() || name.size() > 255) {
        return QStringLiteral("length");
    }
    if (forbidden.match(name).hasMatch()) {
        return QStringLiteral("a forbidden character");
    }
    if (device.match(name).hasMatch()) {
        return QStringLiteral("a device name");
    }
    // Windows silently drops dots and blanks at the end, so the file would exist under another
    // name than the one asked for.
    if (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' '))) {
        return QStringLiteral("a dot or blank at the end");
    }
    return QString();
}

} // namespace

// Qt Test runs each private slot as a test, and calls the slot of the same name with _data first
// to fill its table; the test then runs once per row. The slots share no state, so their order
// doesn't matter.
class TestWindowsPlatform : public QObject {
    Q_OBJECT

private slots:
    void port_name_to_open_data();
    void port_name_to_open();
    void ports_are_listed_as_counted_data();
    void ports_are_listed_as_counted();
    void info_code_page_data();
    void info_code_page();
    void info_bytes_data();
    void info_bytes();
    void history_location_data();
    void history_location();
    void file_names_windows_accepts();
};

// Column names and types must match the QFETCH lines of port_name_to_open() exactly, or the fetch
// aborts the test at run time.
void TestWindowsPlatform::port_name_to_open_data() {
    QTest::addColumn<OS>("system");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");

    const OS windows = QOperatingSystemVersion::Windows;
    const OS elsewhere = QOperatingSystemVersion::Unknown;
    // With the C++ escapes resolved, the expected text is \\.\COM3.
    QTest::newRow("COM3 as listed") << windows << "COM3"
                                    << "\\\\.\\COM3";
    QTest::newRow("COM10, which only opens with the prefix") << windows << "COM10"
                                                             << "\\\\.\\COM10";
    QTest::newRow("COM256") << windows << "COM256"
                            << "\\\\.\\COM256";
    // The name is put in upper case as well as prefixed.
    QTest::newRow("typed in lower case") << windows << "com12"
                                         << "\\\\.\\COM12";
    QTest::newRow("typed with a colon and blanks") << windows << " COM4: "
                                                   << "\\\\.\\COM4";
    // A name that already has the prefix must not get it a second time.
    QTest::newRow("already in the device namespace") << windows << "\\\\.\\COM11"
                                                     << "\\\\.\\COM11";
    QTest::newRow("device namespace with slashes") << windows << "//./COM11"
                                                   << "//./COM11";
    QTest::newRow("a virtual port's own name") << windows << "CNCA0"
                                               << "\\\\.\\CNCA0";
    QTest::newRow("a path is left alone") << windows << "C:\\ports\\x"
                                          << "C:\\ports\\x";
    // Empty input stays empty; a bare prefix would look like a name to open.
    QTest::newRow("nothing to complete") << windows << ""
                                         << "";
    QTest::newRow("Linux device path") << elsewhere << "/dev/ttyUSB0"
                                       << "/dev/ttyUSB0";
    QTest::newRow("Linux device name") << elsewhere << "ttyACM0"
                                       << "ttyACM0";
    QTest::newRow("a COM name elsewhere is not Windows'") << elsewhere << "COM10"
                                                          << "COM10";
    // The expected path is built from the current directory while the table is filled, so that
    // directory must not change before the row runs.
    QTest::newRow("a relative path is meant from here, not below /dev")
        << elsewhere << "hub/ttyUSB0" << QDir::currentPath() + QStringLiteral("/hub/ttyUSB0");
}

void TestWindowsPlatform::port_name_to_open() {
    QFETCH(OS, system);
    QFETCH(QString, name);
    QFETCH(QString, expected);
    // The leading :: is needed: inside the class the plain name finds the test slot, which hides
    // the free function.
    QCOMPARE(::port_name_to_open(name, system), expected);
}

void TestWindowsPlatform::ports_are_listed_as_counted_data() {
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QStringList>("expected");

    // Plain text order would put COM10 and COM22 before COM3; the digits have to be compared as a
    // number.
    QTest::newRow("COM ports past 9") << QStringList{"COM10", "COM3", "COM1", "COM22", "COM2"}
                                      << QStringList{"COM1", "COM2", "COM3", "COM10", "COM22"};
    QTest::newRow("Linux devices")
        << QStringList{"ttyUSB10", "ttyS1", "ttyUSB2", "ttyACM0", "ttyS0"}
        << QStringList{"ttyACM0", "ttyS0", "ttyS1", "ttyUSB2", "ttyUSB10"};
    QTest::newRow("a name without a number before the numbered ones")
        << QStringList{"COM5", "COM"} << QStringList{"COM", "COM5"};
    // By character code both upper-case names would come before "com4"; here 4 falls between 3 and
    // 11 whatever the case.
    QTest::newRow("case does not separate")
        << QStringList{"com4", "COM3", "COM11"} << QStringList{"COM3", "com4", "COM11"};
}

void TestWindowsPlatform::ports_are_listed_as_counted() {
    QFETCH(QStringList, listed);
    QFETCH(QStringList, expected);
    // std::sort needs a strict weak ordering and doesn't keep the order of equal elements, so a
    // new row shouldn't hold names that compare equal.
    std::sort(listed.begin(), listed.end(), port_name_less);
    QCOMPARE(listed, expected);
}

void TestWindowsPlatform::info_code_page_data() {
    QTest::addColumn<uint>("code_page");
    QTest::addColumn<QByteArray>("locale_codec");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("Western European Windows")
        << 1252u << QByteArray("windows-1252") << QByteArray("windows-1252");
    QTest::newRow("Cyrillic Windows")
        << 1251u << QByteArray("windows-1251") << QByteArray("windows-1251");
    QTest::newRow("Central European Windows")
        << 1250u << QByteArray("windows-1250") << QByteArray("windows-1250");
    // 65001 is the code page number of UTF-8. The file still gets a one-byte code page, so the
    // locale's codec is not simply taken over.
    QTest::newRow("Windows switched to UTF-8")
        << 65001u << QByteArray("UTF-8") << QByteArray("windows-1252");
    QTest::newRow("no code page (Linux, UTF-8 locale)")
        << 0u << QByteArray("UTF-8") << QByteArray("windows-1252");
    QTest::newRow("no code page (Linux, Latin-1 locale)")
        << 0u << QByteArray("ISO-8859-1") << QByteArray("windows-1252");
}

void TestWindowsPlatform::info_code_page() {
    QFETCH(uint, code_page);
    QFETCH(QByteArray, locale_codec);
    QFETCH(QByteArray, expected);
    QTextCodec *locale = QTextCodec::codecForName(locale_codec);
    // codecForName() returns null for a name Qt doesn't know; QVERIFY leaves the test before the
    // null is used.
    QVERIFY(locale != nullptr);
    QTextCodec *chosen = info_codec(code_page, locale);
    QVERIFY(chosen != nullptr);
    // The MIB number identifies the character set, so the comparison doesn't depend on which alias
    // a codec reports as its name.
    QCOMPARE(chosen->mibEnum(), QTextCodec::codecForName(expected)->mibEnum());
}

void TestWindowsPlatform::info_bytes_data() {
    QTest::addColumn<QByteArray>("codec");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QByteArray>("expected");

    const QStringList temperature{QStringLiteral("    Temperature::\t\t23 \u00B0C"),
                                  QStringLiteral("    Range:\t\t\u00B1 8 g")};
    // The expected literal is split after \xB0 because a hex escape takes every hex digit that
    // follows: "\xB0C" would be read as one oversized character.
    QTest::newRow("Windows-1252: one byte each for the degree and plus-minus signs")
        << QByteArray("windows-1252") << temperature
        << QByteArray("    Temperature::\t\t23 \xB0"
                      "C\r\n    Range:\t\t\xB1 8 g\r\n");
    QTest::newRow("Windows-1251 has them too, and Cyrillic")
        << QByteArray("windows-1251")
        << QStringList{temperature.first(), QStringLiteral("\u0414\u0430\u0442\u0447\u0438\u043A")}
        << QByteArray("    Temperature::\t\t23 \xB0"
                      "C\r\n\xC4\xE0\xF2\xF7\xE8\xEA\r\n");
    QTest::newRow("outside the code page: one question mark a character")
        << QByteArray("windows-1252")
        << QStringList{QStringLiteral("\u0414") + QString::fromUtf8("\xF0\x9F\x98\x80") +
                       QStringLiteral("x")}
        << QByteArray("??x\r\n");
    // Two empty lines give two line ends; joining the lines with a separator would give only one.
    QTest::newRow("empty lines keep their line end, the last one too")
        << QByteArray("windows-1252") << QStringList{QString(), QString()}
        << QByteArray("\r\n\r\n");
}

void TestWindowsPlatform::info_bytes() {
    QFETCH(QByteArray, codec);
    QFETCH(QStringList, lines);
    QFETCH(QByteArray, expected);
    QTextCodec *page = QTextCodec::codecForName(codec);
    QVERIFY(page != nullptr);
    QCOMPARE(encode_info_text(lines, page), expected);
}

void TestWindowsPlatform::history_location_data() {
    QTest::addColumn<OS>("system");
    QTest::addColumn<QString>("local_app_data");
    QTest::addColumn<QString>("data_location");
    QTest::addColumn<QString>("expected");

    const OS windows = QOperatingSystemVersion::Windows;
    const OS elsewhere = QOperatingSystemVersion::Unknown;
    // The two folders differ on purpose, so the result shows which one was used. Backslashes come
    // out as forward slashes.
    QTest::newRow("Windows: in %LOCALAPPDATA%, not the roaming profile")
        << windows << "C:\\Users\\ana\\AppData\\Local"
        << "C:/Users/ana/AppData/Roaming"
        << "C:/Users/ana/AppData/Local/talmur-motion/history.sqlite";
    // The separator at the end must not lead to a double slash before the program's folder.
    QTest::newRow("Windows: %LOCALAPPDATA% with a separator at the end")
        << windows << "D:\\Profiles\\ana\\Local\\"
        << "C:/Users/ana/AppData/Local"
        << "D:/Profiles/ana/Local/talmur-motion/history.sqlite";
    // An unset variable arrives as an empty text, and the data location takes its place.
    QTest::newRow("Windows: %LOCALAPPDATA% unset") << windows << ""
                                                   << "C:/Users/ana/AppData/Local"
                                                   << "C:/Users/ana/AppData/Local/talmur-motion/"
                                                      "history.sqlite";
    QTest::newRow("Linux: the user's data folder, whatever the environment says")
        << elsewhere << "C:\\Users\\ana\\AppData\\Local"
        << "/home/ana/.local/share"
        << "/home/ana/.local/share/talmur-motion/history.sqlite";
}

void TestWindowsPlatform::history_location() {
    QFETCH(OS, system);
    QFETCH(QString, local_app_data);
    QFETCH(QString, data_location);
    QFETCH(QString, expected);
    QCOMPARE(history_path_for(system, local_app_data, data_location), expected);
}

void TestWindowsPlatform::file_names_windows_accepts() {
    // The check refuses what Windows refuses, or passing it would prove nothing.
    for (const char *refused : {"a:b.txt", "a?.bin", "CON", "com1.json", "nul.txt", "name.",
                                "name ", "a\tb", "a/b", "a\\b"}) {
        QVERIFY2(!windows_name_problem(QString::fromLatin1(refused)).isEmpty(), refused);
    }

    QStringList names;
    const QDateTime earliest(QDate(2000, 1, 1), QTime(0, 0, 0), Qt::UTC);
    // Exactly 4294967295 seconds after the earliest time, the largest 32-bit count; the ids below
    // likewise run from the shortest to the longest 32-bit number.
    const QDateTime latest(QDate(2136, 2, 7), QTime(6, 28, 15), Qt::UTC);
    for (const QString &id : {QStringLiteral("0"), QStringLiteral("4294967295")}) {
        for (const QDateTime &when : {earliest, latest}) {
            for (const SensorMemory *sensor : kSensors) {
                const QString data = data_file_name(*sensor, id, when);
                // Only the last path component is checked, since the separators of a full path
                // would count as forbidden characters.
                names << data << QFileInfo(receipt_path(data)).fileName();
            }
            names << info_file_name(id, when);
        }
    }
    // qAsConst keeps the range-based loop from detaching, and so possibly copying, the non-const
    // list.
    for (const QString &name : qAsConst(names)) {
        QVERIFY2(windows_name_problem(name).isEmpty(),
                 qPrintable(name + QLatin1String(": ") + windows_name_problem(name)));
    }
}

// Runs the tests without creating an application object. The .moc file has to be included below
// because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_APPLESS_MAIN(TestWindowsPlatform)
#include "tst_windows_platform.moc"
