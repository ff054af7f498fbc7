// The fleet history as the window keeps and shows it, against the simulated logger: every window
// workflow's event with its facts, the clock drift beside the offset in the status bar, a history
// that cannot be used (said once, nothing else changes), and Set Time on the second.
#include "config/commands.h"
#include "history/history_recorder.h"
#include "history/history_store.h"
#include "support/gui_fixture.h"

#include <QComboBox>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace {

constexpr qint64 kLoggerEpoch = 946684800;
constexpr qint64 kDaySeconds = 86400;
const char *const kOffSentence = "History is off: ";

bool download_running(GUI_C &window) {
    return window.Serial && window.Serial->busy();
}

// Every event the window's history holds for the logger, once all queued ones are written.
QVector<HistoryEvent> recorded_events(GUI_C &window, quint32 logger_id) {
    QVector<HistoryEvent> events;
    if (window.history()) {
        window.history()->run_blocking(
            [&](HistoryStore &store) { store.events(logger_id, events); });
    }
    return events;
}

QStringList kinds_and_outcomes(const QVector<HistoryEvent> &events) {
    QStringList words;
    for (const HistoryEvent &event : events) {
        words << history_kind_name(event.kind) + QLatin1Char(':') + event.outcome;
    }
    return words;
}

// Delivers what the history thread has answered so far (the drift, the history-off sentence).
void deliver_history_answers(GUI_C &window) {
    if (window.history()) {
        window.history()->wait_idle();
    }
    QCoreApplication::sendPostedEvents();
}

QString c_date(qint64 unix_seconds) {
    return QLocale::c().toString(QDateTime::fromSecsSinceEpoch(unix_seconds, Qt::UTC),
                                 QStringLiteral("dd.MM.yyyy"));
}

// A set of logger 298 from this computer, filed as an earlier run of the tool would have.
bool file_earlier_set(const QString &path, quint32 logger_id, qint64 set_utc) {
    HistoryStore store;
    if (store.open(path)) {
        return false;
    }
    HistoryEvent event;
    event.kind = HistoryEventKind::SetTime;
    event.recorded_utc_ms = set_utc * 1000;
    event.logger_id = logger_id;
    event.outcome = QStringLiteral("ok");
    event.facts = ClockSetFacts{set_utc, std::nullopt};
    return !store.record(event);
}

QByteArray sha256_of(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly)
               ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex()
               : QByteArray();
}

} // namespace

class tst_window_records_history : public QObject {
    Q_OBJECT

private slots:
    void workflows_leave_their_events();
    void drift_beside_the_clock_offset_data();
    void drift_beside_the_clock_offset();
    void unusable_history_is_said_once_data();
    void unusable_history_is_said_once();
    void set_time_waits_for_the_second_with_the_commands_held();
};

void tst_window_records_history::workflows_leave_their_events() {
    QTemporaryDir dir;
    GuiFixture::Options options;
    options.history = dir.filePath(QStringLiteral("history.sqlite"));
    options.set_time_on_the_second = true;
    GuiFixture f(options);
    QVERIFY2(f.ok(), qPrintable(f.error()));
    QVERIFY(f.window().history() != nullptr);
    QVERIFY(f.connect_sim());

    // Update Config with the light switched on.
    f.widget<QComboBox>(QStringLiteral("on_off_l"))->setCurrentIndex(1);
    f.sim().clear_transcript();
    QVERIFY(f.click(QStringLiteral("update_config")));
    const QByteArray write_frame = f.sim().transcript().value(1);

    QCOMPARE(f.text(QStringLiteral("ss_logger")), QStringLiteral("Activate Motion"));
    QVERIFY(f.click(QStringLiteral("ss_logger")));

    QVERIFY(f.click(QStringLiteral("gen_files"))); // the clock only
    QVERIFY(f.click(QStringLiteral("button_set_time_gen_info")));
    QTRY_VERIFY(f.commands_free());

    QVERIFY(f.click(QStringLiteral("read_Light_data_button")));
    QTRY_VERIFY_WITH_TIMEOUT(!download_running(f.window()), 15000);
    const QStringList data_files = f.documents_files(QStringLiteral("*.bin"));
    QCOMPARE(data_files.size(), 1);
    const QString data_path = QDir(f.documents_dir()).filePath(data_files.first());

    f.dialogs().answer_next(true);
    QVERIFY(f.click(QStringLiteral("erase_light_data_button")));
    QTRY_VERIFY(f.commands_free());
    QVERIFY(f.click(QStringLiteral("ss_logger"))); // now active: switches off
    QCOMPARE(f.dialogs().lines().filter(QStringLiteral("Wrong")), QStringList());

    const QVector<HistoryEvent> events = recorded_events(f.window(), 298);
    QCOMPARE(kinds_and_outcomes(events),
             (QStringList{"config_read:ok", "config_write:ok", "config_read:ok", "activate:ok",
                          "config_read:ok", "set_time:ok", "config_read:ok", "download:complete",
                          "custody:saved", "erase:ok", "config_read:ok", "deactivate:ok",
                          "config_read:ok"}));
    for (const HistoryEvent &event : events) {
        QCOMPARE(event.logger_id, std::optional<quint32>(298));
    }

    const auto *read = std::get_if<ReadoutFacts>(&events.at(0).facts);
    QVERIFY(read);
    QCOMPARE(read->state, QStringLiteral("standby"));
    QCOMPARE(read->written_blocks.at(history_sensor_index(QStringLiteral("light"))),
             std::optional<quint32>(SimState().written_light));
    QCOMPARE(std::get_if<ReadoutFacts>(&events.at(4).facts)->state, QStringLiteral("active"));

    const auto *write = std::get_if<ConfigWriteFacts>(&events.at(1).facts);
    QVERIFY(write && !write->payload.isEmpty());
    QVERIFY2(write_frame.startsWith(write->payload), write_frame.toHex(' ').constData());

    // The second written is the one the logger took, and what it replaced was the read's offset.
    const auto *set = std::get_if<ClockSetFacts>(&events.at(5).facts);
    QVERIFY(set);
    QVERIFY(f.sim().last_clock_set().has_value());
    QCOMPARE(qint64(f.sim().last_clock_set()->logger_time) + kLoggerEpoch, set->sent_utc);
    QVERIFY(set->replaced_offset_ms.has_value());
    QCOMPARE(std::get_if<ReadoutFacts>(&events.at(4).facts)->clock_offset_ms,
             *set->replaced_offset_ms);

    const auto *download = std::get_if<DownloadFacts>(&events.at(7).facts);
    QVERIFY(download);
    QCOMPARE(download->sensor, QStringLiteral("light"));
    QCOMPARE(download->blocks_saved, SimState().written_light);
    QCOMPARE(download->path, data_path);
    QCOMPARE(download->sha256.toLatin1(), sha256_of(data_path));

    const auto *verdict = std::get_if<CustodyVerdictFacts>(&events.at(8).facts);
    QVERIFY(verdict);
    QCOMPARE(verdict->sensor, QStringLiteral("light"));
    QCOMPARE(verdict->blocks_saved, SimState().written_light);
    const auto *erase = std::get_if<EraseFacts>(&events.at(9).facts);
    QVERIFY(erase);
    QCOMPARE(erase->mask, kLight.sensor_bit);
    QCOMPARE(std::get_if<ReadoutFacts>(&events.at(10).facts)
                 ->written_blocks.at(history_sensor_index(QStringLiteral("light"))),
             std::optional<quint32>(0));

    // A history that works says nothing about itself.
    QVERIFY(!f.text(QStringLiteral("log_terminal")).contains(QLatin1String(kOffSentence)));
}

void tst_window_records_history::drift_beside_the_clock_offset_data() {
    QTest::addColumn<qint64>("set_days_ago");
    QTest::addColumn<quint32>("set_logger");
    QTest::addColumn<qint64>("clock_ahead");
    QTest::addColumn<QString>("pattern"); // %1 is the date of the set; empty shows nothing

    // The logger counts whole seconds from a start up to a second before `now` and reports them
    // truncated, so 26 s fast reads as 24 to 26 s (9.3 to 10.0 ppm) and 26 s slow as 26 to 28 s
    // (10.0 to 10.8 ppm).
    QTest::newRow("set 30 days ago, 26 s fast") << Q_INT64_C(30) << 298u << Q_INT64_C(26)
                                                << "^drift \\+(9\\.[2-9]|10\\.[01]) ppm since %1$";
    QTest::newRow("set 30 days ago, 26 s slow")
        << Q_INT64_C(30) << 298u << Q_INT64_C(-26) << "^drift -(9\\.9|10\\.[0-9]) ppm since %1$";
    QTest::newRow("set today: no rate yet")
        << Q_INT64_C(0) << 298u << Q_INT64_C(0) << "^drift not known yet \\(set %1\\)$";
    QTest::newRow("only another logger was set") << Q_INT64_C(30) << 299u << Q_INT64_C(26) << "";
}

void tst_window_records_history::drift_beside_the_clock_offset() {
    QFETCH(qint64, set_days_ago);
    QFETCH(quint32, set_logger);
    QFETCH(qint64, clock_ahead);
    QFETCH(QString, pattern);

    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // An hour back for "today", so the set lies before the read whatever the clock does meanwhile.
    const qint64 set_at = now - set_days_ago * kDaySeconds - 3600;
    QTemporaryDir dir;
    const QString history = dir.filePath(QStringLiteral("history.sqlite"));
    QVERIFY(file_earlier_set(history, set_logger, set_at));

    GuiFixture::Options options;
    options.history = history;
    options.state.clock = static_cast<quint32>(now + clock_ahead - kLoggerEpoch);
    GuiFixture f(options);
    QVERIFY2(f.ok(), qPrintable(f.error()));
    QCOMPARE(f.text(QStringLiteral("clock_drift")), QString());
    QVERIFY(f.connect_sim());
    const QString offset = f.text(QStringLiteral("clock_offset"));
    QVERIFY(offset.startsWith(QLatin1String("Logger clock: ")));

    if (pattern.isEmpty()) {
        deliver_history_answers(f.window());
        QCOMPARE(f.text(QStringLiteral("clock_drift")), QString());
    } else {
        const QRegularExpression expected(pattern.arg(QRegularExpression::escape(c_date(set_at))));
        QTRY_VERIFY2(expected.match(f.text(QStringLiteral("clock_drift"))).hasMatch(),
                     qPrintable(f.text(QStringLiteral("clock_drift"))));
    }
    // The offset line stays as the read left it.
    QCOMPARE(f.text(QStringLiteral("clock_offset")), offset);

    // A disconnected window knows nothing about any clock.
    QVERIFY(f.click(QStringLiteral("Connect_Disconnect")));
    QTRY_COMPARE(f.text(QStringLiteral("clock_drift")), QString());
}

void tst_window_records_history::unusable_history_is_said_once_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("said");

    QTest::newRow("corrupt file") << "corrupt" << true;
    QTest::newRow("read-only folder") << "read-only" << true;
    QTest::newRow("folder is a file") << "no folder" << true;
    QTest::newRow("switched off") << "off" << false;
}

void tst_window_records_history::unusable_history_is_said_once() {
    QFETCH(QString, how);
    QFETCH(bool, said);

    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("history.sqlite"));
    const QByteArray garbage(4096, '\x5a');
    if (how == QLatin1String("corrupt")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(garbage);
    } else if (how == QLatin1String("read-only")) {
        // Permissions do not stop root; sysfs takes no new files from anyone.
        if (geteuid() == 0) {
            path = QStringLiteral("/sys/talmur-window-history.sqlite");
        } else {
            QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
        }
    } else if (how == QLatin1String("no folder")) {
        QFile file(dir.filePath(QStringLiteral("plain")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        path = dir.filePath(QStringLiteral("plain/history.sqlite"));
    } else {
        path = QStringLiteral("off");
    }

    GuiFixture::Options options;
    options.history = path;
    std::optional<GuiFixture> f;
    f.emplace(options);
    QVERIFY2(f->ok(), qPrintable(f->error()));
    QCOMPARE(f->window().history() == nullptr, how == QLatin1String("off"));

    // Every workflow goes on as before: a read, a set time with its information file, a download.
    QVERIFY(f->connect_sim());
    QVERIFY(f->click(QStringLiteral("button_set_time_gen_info")));
    QTRY_VERIFY(f->commands_free());
    QCOMPARE(f->documents_files(QStringLiteral("Info_Motion*.txt")).size(), 1);

    // Said in the terminal of the connection, in the history's own sentence, once.
    deliver_history_answers(f->window());
    const QString terminal = f->text(QStringLiteral("log_terminal"));
    QCOMPARE(terminal.count(QLatin1String(kOffSentence)), said ? 1 : 0);
    if (said) {
        QVERIFY(f->window().history()->failure().has_value());
        QVERIFY2(terminal.contains(history_off_text(*f->window().history()->failure()) +
                                   QLatin1Char('\n')),
                 qPrintable(terminal));
    }

    // A download starts a fresh terminal; nothing after it says it again.
    QVERIFY(f->click(QStringLiteral("read_temperature_data_button")));
    QTRY_VERIFY_WITH_TIMEOUT(!download_running(f->window()), 15000);
    QCOMPARE(f->documents_files(QStringLiteral("*.bin")).size(), 1);
    QVERIFY(f->click(QStringLiteral("sc_rc")));
    QCOMPARE(f->dialogs().boxes().size(), 0);
    QVERIFY(f->connected());
    QCOMPARE(f->text(QStringLiteral("clock_drift")), QString());
    deliver_history_answers(f->window());
    QVERIFY(!f->text(QStringLiteral("log_terminal")).contains(QLatin1String(kOffSentence)));

    // Nor does a new connection: once per run.
    QVERIFY(f->click(QStringLiteral("Connect_Disconnect")));
    QTRY_VERIFY(!f->connected());
    QVERIFY(f->connect_sim());
    QVERIFY(f->click(QStringLiteral("sc_rc")));
    deliver_history_answers(f->window());
    QVERIFY(!f->text(QStringLiteral("log_terminal")).contains(QLatin1String(kOffSentence)));

    f.reset();
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (how == QLatin1String("corrupt")) {
        // The user's file is left as it was, for them to look into.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), garbage);
    }
    if (how == QLatin1String("off")) {
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList());
    }
}

void tst_window_records_history::set_time_waits_for_the_second_with_the_commands_held() {
    GuiFixture::Options options;
    options.set_time_on_the_second = true;
    GuiFixture f(options);
    QVERIFY2(f.ok(), qPrintable(f.error()));
    QVERIFY(f.connect_sim());
    QVERIFY(f.click(QStringLiteral("gen_files"))); // the clock only
    f.sim().clear_transcript();

    // Pressed well inside a second, where sending at once would start the logger's clock
    // hundreds of milliseconds behind this computer's.
    QTRY_VERIFY(current_unix_ms() % 1000 >= 200 && current_unix_ms() % 1000 < 400);
    QVERIFY(f.click(QStringLiteral("button_set_time_gen_info")));

    // The click has returned with nothing sent yet, and nothing else can start meanwhile.
    QVERIFY(!f.commands_free());
    QCOMPARE(f.sim().transcript(), QList<QByteArray>());
    for (const char *name : {"Connect_Disconnect", "sc_rc", "ss_logger", "read_acc_data_button",
                             "erase_all_data_button", "erase_mag_data_button"}) {
        const auto *button = f.widget<QPushButton>(QString::fromLatin1(name));
        QVERIFY2(button && !button->isEnabled(), name);
    }
    QVERIFY(!f.click(QStringLiteral("sc_rc")));
    // A configuration list changed meanwhile waits with the rest for Update Config.
    f.widget<QComboBox>(QStringLiteral("on_off_l"))->setCurrentIndex(1);
    QVERIFY(!f.widget<QPushButton>(QStringLiteral("update_config"))->isEnabled());

    QTRY_VERIFY(f.commands_free());
    QVERIFY(f.widget<QPushButton>(QStringLiteral("sc_rc"))->isEnabled());
    QVERIFY(f.connected());
    QCOMPARE(f.dialogs().boxes(), QList<DialogRecord>());
    // The logger took the second that had just begun when its command arrived, not the one the
    // button was pressed in. The bound is generous; the figure itself is measured in bench/.
    const std::optional<SimClockSet> set = f.sim().last_clock_set();
    QVERIFY(set.has_value());
    const qint64 into_second_us =
        set->arrival_utc_us - (qint64(set->logger_time) + kLoggerEpoch) * 1000000;
    QVERIFY2(into_second_us >= 0 && into_second_us < 150000,
             qPrintable(QString::number(into_second_us)));
}

QTEST_MAIN(tst_window_records_history)
#include "tst_window_records_history.moc"
