// The end of the session reaches a real program start while its close box's question is open:
// the question gives way, everything is saved without asking and the program ends. A message
// that ends the start-up gives way just as well.
#include <QLockFile>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

#include "RealProgram.h"
#include "TestFolder.h"

namespace {

// The real program with the test driver as its user, who reports to a file what he saw.
class SessionEnd : public ::testing::Test {
protected:
    void Start() {
        ASSERT_TRUE(prog.Lay(dir));
        prog.env.insert(QStringLiteral("QT_PLUGIN_PATH"), QStringLiteral(ZV_TEST_PLUGINS));
        prog.env.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"),
                        QStringLiteral("zvtestdriver:") + dir.Path(QStringLiteral("report.txt")));
        p.setProcessEnvironment(prog.env);
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(prog.exe, {});
        ASSERT_TRUE(p.waitForStarted());
    }
    QStringList Reported() const {
        return QString::fromUtf8(dir.Read(QStringLiteral("report.txt"))).split(u'\n');
    }
    void AwaitReport(const QString& line) {
        const bool seen = QTest::qWaitFor([&] { return Reported().contains(line); }, 30000);
        if (!seen) p.kill();
        ASSERT_TRUE(seen) << Reported().join(u'|').toStdString();
    }
    // The logoff's SIGTERM.
    void Terminate() {
        p.terminate();
        const bool ended = p.waitForFinished(10000);
        if (!ended) p.kill();
        ASSERT_TRUE(ended);
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0);
    }

    TestFolder dir;
    RealProgram prog;
    QProcess p;
};

TEST_F(SessionEnd, ATerminationSignalEndsTheProgramWhileTheCloseQuestionIsOpen) {
    // The driver changes a setting and presses the close box.
    Start();
    AwaitReport(QStringLiteral("question: Sollen die geänderten Einstellungen verworfen werden?"));
    const QString changed = Reported().filter(QStringLiteral("Speerzeit=")).value(0);
    ASSERT_FALSE(changed.isEmpty());

    Terminate();
    // Saved without asking, the changed setting included, and the closing line written.
    EXPECT_TRUE(dir.Read(QStringLiteral("config/Zorvane2.ini")).contains(changed.toUtf8()));
    const QStringList history =
        QString::fromUtf8(dir.Read(QStringLiteral("prog/Zorvane.hist"))).split(u'\n');
    EXPECT_EQ(history.filter(QStringLiteral("Benutzer Abmeldung oder Windows Shutdown")).size(), 1);
    EXPECT_TRUE(history.filter(QStringLiteral("  - Zorvane wird beendet ")).size() == 1)
        << history.join(u'|').toStdString();
}

TEST_F(SessionEnd, ATerminationSignalClosesTheMessageAboutAnInstanceThatDoesNotAnswer) {
    // The test holds the settings file's lock and answers nothing, as a hanging instance would.
    QLockFile held(dir.MakeDir(QStringLiteral("config")) + QStringLiteral("/Zorvane2.ini.lock"));
    ASSERT_TRUE(held.tryLock(0));
    Start();
    AwaitReport(QStringLiteral("message: Zorvane2 läuft bereits mit der Einstellungsdatei ") +
                dir.Path(QStringLiteral("config/Zorvane2.ini")) +
                QStringLiteral(" und antwortet nicht."));
    Terminate();
    EXPECT_FALSE(dir.Exists(QStringLiteral("config/Zorvane2.ini")));
}

} // namespace
