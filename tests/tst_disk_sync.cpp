// Putting a file on the disk before an erase: each system's own call, behind one function. The
// sync must leave the file as it was and must never make one that was not there: an erase that
// checks a saved file after syncing it would otherwise find an empty file of that name.
#include "download/disk_sync.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestDiskSync : public QObject {
    Q_OBJECT

private slots:
    void file_data();
    void file();
    void folder();
};

void TestDiskSync::file_data() {
    QTest::addColumn<QByteArray>("contents"); // empty: no file of that name
    QTest::addColumn<bool>("synced");

    QTest::newRow("a written file") << QByteArray(20000, '\x5a') << true;
    QTest::newRow("an empty file") << QByteArray("") << true;
    QTest::newRow("no such file") << QByteArray() << false;
}

void TestDiskSync::file() {
    QFETCH(QByteArray, contents);
    QFETCH(bool, synced);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("TalmurMotion298_Acc_Data.bin"));
    if (!contents.isNull()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(contents), qint64(contents.size()));
    }

    const QString error = sync_file_to_disk(path);
    QCOMPARE(error.isEmpty(), synced);
    QCOMPARE(QFile::exists(path), !contents.isNull());
    if (!contents.isNull()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), contents);
    }
}

void TestDiskSync::folder() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("new.bin")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QCOMPARE(sync_folder_to_disk(dir.path()), QString());
    QVERIFY(QFile::exists(file.fileName()));
}

QTEST_GUILESS_MAIN(TestDiskSync)
#include "tst_disk_sync.moc"
