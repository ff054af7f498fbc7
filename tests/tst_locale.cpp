// Texts the tool makes for machines (file names, the information file's readout date, the logger
// time field) must not follow the user's locale: a file named with Arabic-Indic digits, or a date
// that the report's code page turns into question marks, breaks every script that reads them.
// The locale a program starts in is fixed for its life, so each locale runs in a process of its
// own: this test program, started again as a probe.
#include "cli/info_view.h"
#include "download/data_file.h"
#include "logger/records.h"
#include "logger/sensors.h"
#include "report/info_file.h"

#include <QCoreApplication>
#include <QLocale>
#include <QProcess>
#include <QTest>

#include <cstdio>

namespace {

const char *const kProbeVariable = "TALMUR_LOCALE_PROBE";
const QDateTime kInstant(QDate(2024, 3, 5), QTime(7, 8, 9), Qt::UTC);
// 2024-03-05 07:08:09 UTC in logger seconds (since 2000-01-01 00:00:00 UTC).
constexpr quint32 kLoggerInstant = 1709622489u - 946684800u;

// The logger time line of the command line's overview.
QString cli_logger_time() {
    InfoView view;
    view.model.logger_time = kLoggerInstant;
    const QStringList lines = info_text(view).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        if (line.contains(QLatin1String("Logger time"))) {
            return line.simplified();
        }
    }
    return QString();
}

// One machine-made text per line, as the probe prints them; the readout date also as the bytes the
// information file holds.
QStringList machine_texts() {
    LoggerModel model;
    model.logger_id = 298;
    return {data_file_name(kLight, QStringLiteral("298"), kInstant),
            info_file_name(QStringLiteral("298"), kInstant),
            info_lines(model, kInstant).value(1),
            QString::fromLatin1(encode_info_text({info_lines(model, kInstant).value(1)})).trimmed(),
            logger_time_text(kLoggerInstant),
            cli_logger_time()};
}

int run_probe() {
    // Both ways a program picks up a locale: the environment it was started with, and the default
    // that a front end may set.
    QLocale::setDefault(QLocale(QString::fromLocal8Bit(qgetenv("LC_ALL")).section('.', 0, 0)));
    const QByteArray out = machine_texts().join(QLatin1Char('\n')).toUtf8();
    std::fwrite(out.constData(), 1, static_cast<size_t>(out.size()), stdout);
    return 0;
}

} // namespace

class tst_locale : public QObject {
    Q_OBJECT

private slots:
    void machine_texts_use_ascii_digits_data();
    void machine_texts_use_ascii_digits();
};

void tst_locale::machine_texts_use_ascii_digits_data() {
    QTest::addColumn<QString>("locale");
    QTest::newRow("Arabic (Egypt)") << "ar_EG.UTF-8";
    QTest::newRow("Persian (Iran)") << "fa_IR.UTF-8";
    QTest::newRow("German") << "de_DE.UTF-8";
    QTest::newRow("C") << "C";
}

void tst_locale::machine_texts_use_ascii_digits() {
    QFETCH(QString, locale);

    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kProbeVariable), QStringLiteral("1"));
    for (const char *name : {"LC_ALL", "LC_TIME", "LC_NUMERIC", "LANG", "LANGUAGE"}) {
        env.insert(QString::fromLatin1(name), locale);
    }
    probe.setProcessEnvironment(env);
    probe.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(probe.waitForFinished(30000));
    QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
    QCOMPARE(probe.exitCode(), 0);

    const QStringList texts = QString::fromUtf8(probe.readAllStandardOutput()).split('\n');
    const QStringList expected{
        QStringLiteral("TalmurMotion298_Light_Data_20240305070809.bin"),
        QStringLiteral("Info_Motion298_20240305070809.txt"),
        QStringLiteral("Date of Readout:05.03.2024 07:08:09 UTC"),
        QStringLiteral("Date of Readout:05.03.2024 07:08:09 UTC"),
        QStringLiteral("05.03.2024 07:08:09"),
        QStringLiteral("Logger time 2024-03-05 07:08:09 UTC"),
    };
    QCOMPARE(texts, expected);
}

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsSet(kProbeVariable)) {
        return run_probe();
    }
    tst_locale test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_locale.moc"
