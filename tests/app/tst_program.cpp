// Start-up, shutdown and the top-level error handler, with the real window
// and real database files.

#include <QMessageBox>
#include <QProcess>
#include <QSettings>
#include <QTimer>
#include <QtTest>
#include <stdexcept>

#include "app/ClosingBackup.h"
#include "app/Program.h"
#include "data/schema/FileBackup.h"
#include "data/sql/ServerAddress.h"
#include "support/DataTestSupport.h"
#include "support/ScriptedDialogs.h"
#include "support/TestApplication.h"
#include "ui/services/ErrorReport.h"
#include "ui/window/MainWindow.h"

using namespace marvesa;
using namespace marvesa::test;
using namespace Qt::StringLiterals;

class tst_program : public QObject {
    Q_OBJECT
private slots:
    // A message ending in a letter or digit gets a full stop; the box shows
    // the innermost message that is not empty; an empty message, an empty box.
    void errorBoxTexts() {
        ScriptedDialogs dialogs;
        for (const char* message : {"Tabella mancante", "Errore 42", "Finito.", "(OleStr)", ""})
            handleApplicationError(Error(QString::fromLatin1(message)));
        auto empty = std::make_shared<Error>(QString());
        auto cause = std::make_shared<Error>(u"disco pieno"_s, empty);
        auto middle = std::make_shared<Error>(QString(), cause);
        handleApplicationError(Error(u"salvataggio fallito"_s, middle));
        // An Abort follows a message already shown: no box at all.
        handleApplicationError(Abort());
        QVERIFY(!runGuarded([] { throw Abort(); }));
        QCOMPARE(dialogs.texts(), L("Tabella mancante.|Errore 42.|Finito.|(OleStr)||disco pieno."));
        // The technical words behind a message go with it as its detail.
        handleApplicationError(Error(u"Il disco è pieno"_s, u"database or disk is full"_s));
        QCOMPARE(dialogs.shown.last().text, u"Il disco è pieno."_s);
        QCOMPARE(dialogs.shown.last().detail, u"database or disk is full"_s);
        QCOMPARE(dialogs.shown.first().detail, QString());
    }

    // An error that is not the program's own, thrown inside an event
    // handler (here a timer's), reaches the top-level handler and its box;
    // the program goes on and handles the next events.
    void foreignErrorInAnEventHandler() {
        ScriptedDialogs dialogs;
        int handled = 0;
        QTimer::singleShot(0, [] { throw std::runtime_error("disco pieno"); });
        QTimer::singleShot(0, [] { throw std::out_of_range("indice 7 fuori dai limiti"); });
        QTimer::singleShot(0, [&handled] { ++handled; });
        QTRY_COMPARE(handled, 1);
        QCOMPARE(dialogs.texts(), L("disco pieno.|indice 7 fuori dai limiti."));
        for (const DialogRequest& box : dialogs.shown) {
            QCOMPARE(box.icon, DialogIcon::Error);
            QCOMPARE(box.title, applicationTitle());
        }
    }

    // The message boxes' standard buttons read in Italian, as Qt's own
    // translation gives them; the program's own texts stay as they are.
    void standardButtonsInItalian() {
        QStringList buttons;
        QString text;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            text = box->text();
            for (QAbstractButton* b : box->buttons())
                buttons << b->text().remove(u'&');
            box->button(QMessageBox::No)->click();
        });
        MessageBoxDialogs boxes;
        const DialogButton answer = boxes.ask({kWindowTitle,
                                               u"Procedere con la Cancellazione"_s,
                                               DialogIcon::Question,
                                               {DialogButton::Yes, DialogButton::No}});
        QCOMPARE(answer, DialogButton::No);
        QCOMPARE(text, u"Procedere con la Cancellazione"_s);
        buttons.sort();
        QCOMPARE(buttons, L("No|Sì"));
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), u"Annulla"_s);
    }

    // A missing database: the error box comes before the window, no file is
    // made, and the close box ends the run with status 0.
    void missingDatabase() {
        QTemporaryDir dir;
        ScriptedDialogs dialogs;
        bool windowShownAtBox = true;
        dialogs.onAsk = [&](const DialogRequest&) {
            windowShownAtBox = frmMain && frmMain->isVisible();
        };
        bool windowShown = false;
        QTimer::singleShot(0, [&] {
            windowShown = frmMain->isVisible();
            frmMain->close();
        });
        QCOMPARE(runProgram(dir.filePath(u"dbQuaz.mdb"_s)), 0);
        QCOMPARE(dialogs.shown.size(), 1);
        QVERIFY(!windowShownAtBox);
        QVERIFY(windowShown);
        QCOMPARE(dialogs.shown[0].title, applicationTitle());
        QCOMPARE(applicationTitleFromPath(u"/usr/bin/marvesa"_s), u"Marvesa"_s);
        QVERIFY(QDir(dir.path()).isEmpty());
    }

    // The settings name a server nobody can reach: the box names the server
    // and the database, never the password, and the window opens. The
    // user's own settings win over those of the computer; without any, the
    // program opens the file.
    void settingsNameAServer() {
        QTemporaryDir dir;
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.filePath(u"user"_s));
        QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, dir.filePath(u"system"_s));
        const auto write = [&](const QString& scope, const QString& connection) {
            QVERIFY(QDir().mkpath(dir.filePath(scope + u"/Marvesa"_s)));
            QFile f(dir.filePath(scope + u"/Marvesa/Marvesa.ini"_s));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(u"[General]\nconnection=%1\n"_s.arg(connection).toUtf8());
        };
        QCOMPARE(TdmMarvesa::databaseLocation(), TdmMarvesa::databasePath());
        const QString office =
            u"host=/nessuna-cartella port=5 dbname=registro password=segretissima"_s;
        write(u"system"_s, office);
        QCOMPARE(TdmMarvesa::databaseLocation(), office);
        write(u"user"_s, u"postgresql://utente:segreta@host1,host2/altro"_s);
        QCOMPARE(TdmMarvesa::databaseLocation(),
                 u"postgresql://utente:segreta@host1,host2/altro"_s);
        QVERIFY(QFile::remove(dir.filePath(u"user/Marvesa/Marvesa.ini"_s)));

        ScriptedDialogs dialogs;
        bool windowShown = false;
        QTimer::singleShot(0, [&] {
            windowShown = frmMain->isVisible();
            frmMain->close();
        });
        QCOMPARE(runProgram(TdmMarvesa::databaseLocation()), 0);
        QVERIFY(windowShown);
        QCOMPARE(dialogs.shown.size(), 1);
        const QString message = dialogs.shown[0].text;
        QVERIFY2(message.startsWith(u"Impossibile collegarsi al database \"registro\" sul server "
                                    "\"/nessuna-cartella\" (porta 5): "_s),
                 qPrintable(message));
        QVERIFY(!message.contains(u"segretissima"_s));
        // In Italian, saying what to do; libpq's own words as the detail.
        QVERIFY2(message.contains(u"il server non risponde"_s), qPrintable(message));
        QVERIFY(!dialogs.shown[0].detail.isEmpty());
        QVERIFY(!dialogs.shown[0].detail.contains(u"segretissima"_s));

        // A password with a blank nobody quoted: libpq reads its second
        // part as a keyword and quotes it back. No part of it shows.
        write(u"system"_s, u"host=/nessuna-cartella dbname=registro password=S3greto XYZpart"_s);
        dialogs.clear();
        QTimer::singleShot(0, [&] { frmMain->close(); });
        QCOMPARE(runProgram(TdmMarvesa::databaseLocation()), 0);
        QCOMPARE(dialogs.shown.size(), 1);
        const DialogRequest& refused = dialogs.shown[0];
        QVERIFY2(refused.text.startsWith(u"La connessione al database indicata nelle impostazioni "
                                         "non è valida"_s),
                 qPrintable(refused.text));
        // The real libpq message, with the part of the password it quoted
        // taken out.
        QVERIFY2(refused.detail.contains(u"missing \"=\" after \"***\""_s),
                 qPrintable(refused.detail));
        for (const QString& shown : {refused.text, refused.detail}) {
            QVERIFY2(!shown.contains(u"S3greto"_s) && !shown.contains(u"XYZpart"_s),
                     qPrintable(shown));
        }
        // Every way a connection names a password.
        QCOMPARE(ServerAddress::withoutPassword(u"a s3cr3t b"_s, u"postgresql://u:s3cr3t@h/d"_s),
                 u"a *** b"_s);
        QCOMPARE(ServerAddress::withoutPassword(u"x p%20w y p w"_s,
                                                u"postgresql://h/d?password=p%20w&user=u"_s),
                 u"x *** y ***"_s);
        QCOMPARE(ServerAddress::withoutPassword(u"'due parole' e due"_s,
                                                u"host=h password='due parole' dbname=d"_s),
                 u"'***' e due"_s);
        QCOMPARE(ServerAddress::withoutPassword(u"dbname=d host=h"_s, u"host=h dbname=d"_s),
                 u"dbname=d host=h"_s);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QString());
        QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, QString());
    }

    // The program's memory holds personal data: the real program turns off
    // core dumps of itself before anything else.
    void noCoreDumps() {
#ifdef Q_OS_LINUX
        QTemporaryDir dir;
        QProcess program;
        program.setWorkingDirectory(dir.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        env.insert(u"XDG_CONFIG_HOME"_s, dir.path());
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(MARVESA_PROGRAM), {});
        QVERIFY(program.waitForStarted());
        QString limit;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                QFile limits(u"/proc/%1/limits"_s.arg(program.processId()));
                if (!limits.open(QIODevice::ReadOnly))
                    return false;
                for (const QByteArray& line : limits.readAll().split('\n')) {
                    if (line.startsWith("Max core file size"))
                        limit = QString::fromLatin1(line.mid(26).simplified());
                }
                return limit.startsWith(u"0 0"_s);
            }(),
            10000);
        program.kill();
        program.waitForFinished();
#else
        QSKIP("read through /proc");
#endif
    }

    // Without TBL_SYS_COMUNI the tables opened before it stay open, the later
    // ones closed, and the box names it. A second run draws other codes.
    void missingReferenceTableAndASecondRun() {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"dbQuaz.mdb"_s);
        schema::createDatabase(path);
        Sql(path).exec(u"DROP TABLE TBL_SYS_COMUNI"_s);
        ScriptedDialogs dialogs;
        QList<QStringList> runs;
        for (int run = 0; run < 2; ++run) {
            Program program;
            program.start(path);
            const TdmMarvesa& dm = *program.dataModule();
            QCOMPARE(dm.TBL_NUCLEO.state(), dsBrowse);
            QCOMPARE(dm.TBL_ANAGRAFICA.state(), dsBrowse);
            QCOMPARE(dm.TBL_NAZIONI.state(), dsInactive);
            QCOMPARE(dm.TBL_EXPORT.state(), dsInactive);
            QVERIFY(dialogs.texts().value(run).contains(u"TBL_SYS_COMUNI"_s));
            QStringList codes;
            for (int i = 0; i < 5; ++i) {
                program.window()->btnNewNucleo->click();
                codes << program.window()->edtCodiceNucleo->caption();
                program.window()->btnAnnNucleo->click();
            }
            runs << codes;
            QTest::qWait(2);
        }
        QCOMPARE(dialogs.shown.size(), 2);
        QVERIFY(runs[0] != runs[1]);
    }

    // Closing makes the day's copy of a database file beside it, once a
    // day, after the window has gone. A copy that fails changes nothing in
    // the database and is told at the next start, once, after the window
    // shows. A server database gets no copy.
    void copyOfTheDatabaseWhenClosing() {
        QTemporaryDir dir;
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.filePath(u"user"_s));
        QVERIFY(QDir().mkpath(dir.filePath(u"dB"_s)));
        const QString path = newDatabase(dir, u"dB/dbQuaz.mdb"_s);
        ScriptedDialogs dialogs;
        bool windowShownAtBox = false;
        dialogs.onAsk = [&](const DialogRequest&) {
            windowShownAtBox = frmMain && frmMain->isVisible();
        };
        const auto run = [&] {
            QTimer::singleShot(0, [] { frmMain->close(); });
            QCOMPARE(runProgram(path), 0);
        };
        run();
        QVERIFY(dialogs.shown.isEmpty());
        QCOMPARE(schema::backupCopies(path).size(), std::size_t(1));
        QCOMPARE(schema::lastBackup(path)->date(), QDate::currentDate());
        run();
        QCOMPARE(schema::backupCopies(path).size(), std::size_t(1));

        // The backup folder cannot be made: a file has its name.
        const QString folder = schema::backupFolder(path);
        QVERIFY(QDir(folder).removeRecursively());
        {
            QFile blocker(folder);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        run();
        QVERIFY(dialogs.shown.isEmpty());
        QVERIFY(QFile::remove(folder));
        const int municipalities = Sql(path).count(u"TBL_SYS_COMUNI"_s);
        QVERIFY(municipalities > 7000);

        run();
        QCOMPARE(dialogs.shown.size(), 1);
        QVERIFY(windowShownAtBox);
        const DialogRequest& box = dialogs.shown.first();
        QCOMPARE(box.icon, DialogIcon::Error);
        QVERIFY2(box.text.startsWith(u"La copia di sicurezza del database non è stata fatta alla "
                                     "chiusura del programma del "_s +
                                     QDate::currentDate().toString(u"dd/MM/yyyy"_s)),
                 qPrintable(box.text));
        const QString reason =
            u"Impossibile fare la copia di sicurezza: \"%1\" non è una "
            "cartella.\n\nI dati del database non sono stati toccati."_s.arg(
                QDir::toNativeSeparators(folder));
        QVERIFY2(box.text.contains(reason), qPrintable(box.text));
        // That run closed with a copy made; told once only.
        QCOMPARE(schema::backupCopies(path).size(), std::size_t(1));
        run();
        QCOMPARE(dialogs.shown.size(), 1);
        QCOMPARE(Sql(path).count(u"TBL_SYS_COMUNI"_s), municipalities);

        ClosingBackup::run(u"host=/nessuna-cartella dbname=registro"_s);
        run();
        QCOMPARE(dialogs.shown.size(), 1);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QString());
    }
};

MARVESA_TEST_MAIN(tst_program)
#include "tst_program.moc"
