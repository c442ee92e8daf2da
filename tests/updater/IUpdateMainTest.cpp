// The updater window: start-up, command line, the install-folder question, the workflow
// button, the debug key, closing and clean-up.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTreeWidget>

#include "DesignScale.h"
#include "IniFile.h"
#include "UpdaterWindowFixture.h"
#include "WindowFit.h"

namespace {

// The shared second line of every install-folder question; each check of such a message appends it
// to that step's own first line.
const QString Tail = "\nbitte wählen Sie das Installationsverzeichnis der Anwendung aus";

// Each test gets a fresh, empty folder named target, the install folder that the default
// configuration leads to.
class IUpdateMainTest : public UpdaterWindowFixture {
protected:
    void SetUp() override {
        UpdaterWindowFixture::SetUp();
        // The base set-up runs first, so folder exists before target is made inside it.
        target = folder.MakeDir("target");
    }
    // An iup.ini beside the program that finds the install folder in an ini file.
    // "%1" in the global section stands for that ini file.
    QString config(QString global = "ziel1=0\nziel2=%1;P;prog\n") {
        // With the default text the result reads ziel2=<path of the target's ini file>;P;prog, so
        // the install folder is found through that ini file.
        global.replace("%1", TargetIni(target));
        // Returns the written file's path, which the tests pass as the first command-line word and
        // compare with State().ConfigPath.
        return folder.Write("prog/iup.ini", ("[iups]\nhost=h\n[global]\n" + global).toUtf8());
    }

    QString target;
};

// Opened with no command line, the window says it is started by the main application and closes
// itself. Files in iupTemp and iupT go, hidden ones too, but a subfolder of iupT stays.
TEST_F(IUpdateMainTest, WithoutConfigurationItTellsAndClosesWithEmptiedFolders) {
    folder.Write("prog/iupTemp/a.zip", "x");
    folder.Write("prog/iupT/in-use.exe", "x");
    folder.Write("prog/iupT/.hidden", "x");
    folder.MakeDir("prog/iupT/sub");
    TiupMain& w = Open();
    EXPECT_EQ(Asked("show"), QStringList{"Dieses Programm wird von der Hauptanwendung gestartet"});
    QTRY_VERIFY(!w.isVisible());
    EXPECT_EQ(folder.Files("prog/iupTemp"), QStringList{});
    EXPECT_EQ(QDir(prog + "iupT").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"sub"});
    EXPECT_EQ(w.windowTitle(), "Kelvo Internet Update");
    EXPECT_EQ(w.size(), QSize(DesignScale::Px(716), DesignScale::Px(557)));

    // Destroying the window clears iupTemp a second time, and writes crupdate.ini with its five g
    // keys in this order: the port defaults to 80, the firewall option is off.
    folder.Write("prog/iupTemp/late.zip", "x"); // downloads are deleted again at exit
    win.reset();
    EXPECT_FALSE(folder.Exists("prog/iupTemp/late.zip"));
    const IniFile settings(prog + "crupdate.ini");
    EXPECT_EQ(settings.ReadSection("g"), (QStringList{"ufw", "fh", "fu", "fp", "aut"}));
    EXPECT_EQ(settings.ReadString("g", "fp", ""), "80");
    EXPECT_EQ(settings.ReadString("g", "ufw", ""), "0");
    EXPECT_TRUE(started.isEmpty());
}

// Only the exact lower-case words auto and -oa take effect; AUTO and -OA are ignored. Quotes
// around the ini path are taken off.
TEST_F(IUpdateMainTest, CommandLineWordsCountOnlyInTheirExactCase) {
    const QString ini = config();
    struct Case {
        QStringList args;
        bool allesNeu, autoRun;
    };
    const Case cases[] = {
        {{}, false, false},
        {{ini, "auto"}, false, true},
        {{ini, "AUTO"}, false, false},
        {{ini, "-oa"}, true, false},
        {{ini, "-OA"}, false, false},
        {{'"' + ini + '"', "auto"}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        // Cleared for each case, so the dialog log counts only what this opening asked.
        Dialogs::ResetTestState();
        TiupMain& w = Open(c.args);
        EXPECT_EQ(w.State().ConfigPath, ini);
        EXPECT_EQ(Find<QCheckBox>(w, "cbAllesNeu")->isChecked(), c.allesNeu);
        EXPECT_EQ(w.State().AutoRun, c.autoRun);
        EXPECT_EQ(Dialogs::AskedLog().size(), 0);
        // Index 15 and the combo's text are checked together: the detected system selects that
        // entry.
        EXPECT_EQ(w.State().SystemIndex, 15);
        EXPECT_EQ(Find<QComboBox>(w, "cbSystem")->currentText(), "Windows 7");
        EXPECT_TRUE(StartBtn(w)->isEnabled());
        // The folder read from the target's ini file gets a trailing slash.
        EXPECT_EQ(w.Config.placeholders[Placeholder::InstallDir].folder, target + "/");
    }
}

TEST_F(IUpdateMainTest, UnrecognisedSystemWaitsForAChoice) {
    // Without the local-machine registry file the system goes unrecognised: the auto word is
    // dropped and Start stays disabled until an entry is chosen.
    QFile::remove(Registry::RootFile(RegRoot::LocalMachine));
    TiupMain& w = Open({config(), "auto"});
    EXPECT_EQ(Asked("message"), QStringList{"Windows Version nicht erkannt,\nbitte suchen Sie die "
                                            "richtige Version\naus der Liste aus"});
    EXPECT_EQ(w.State().SystemIndex, -1);
    EXPECT_FALSE(w.State().AutoRun);
    EXPECT_FALSE(StartBtn(w)->isEnabled());
    // Emitting the signal directly stands in for the user picking entry 8.
    Find<QComboBox>(w, "cbSystem")->activated(8);
    EXPECT_EQ(w.State().SystemIndex, 8);
    EXPECT_TRUE(StartBtn(w)->isEnabled());
}

TEST_F(IUpdateMainTest, EndingAtTheInstallFolderQuestionStopsEverything) {
    AddTool();
    // Abort at the install-folder question ends everything: the automatic run is cancelled, the
    // window closes, and the configured tool is not started although it exists.
    Dialogs::SetNextAnswer(Dialogs::Abort);
    TiupMain& w = Open({config("start=tool\n"), "auto"});
    EXPECT_EQ(Asked("message"), QStringList{"Programm Pfad konnte nicht ermittelt werden" + Tail});
    EXPECT_TRUE(w.State().EndRequested);
    EXPECT_FALSE(w.State().AutoRun);
    EXPECT_EQ(w.State().SystemIndex, -1); // step 7 never ran
    QTRY_VERIFY(!w.isVisible());
    EXPECT_TRUE(started.isEmpty());
}

TEST_F(IUpdateMainTest, InstallFolderChosenByHand) {
    // ziel1=3 points at a registry path that is absent, so the question comes up, followed by a
    // folder dialog.
    const QString ini = config("ziel1=3\nziel2=Software\\Zorvane2\\path\n");
    Dialogs::SetNextAnswer(Dialogs::Ok);
    TiupMain& first = Open({ini});
    EXPECT_EQ(Asked("message"), QStringList{"Registry Pfad nicht vorhanden" + Tail});
    EXPECT_EQ(Asked("folder"), QStringList{"Programmverzeichnis"});
    // No directory was queued for the folder dialog, so none is chosen and the window asks to end.
    EXPECT_TRUE(first.State().EndRequested); // nobody chose a folder

    // A folder chosen at start-up, then another one asked for in debug mode.
    Dialogs::SetNextAnswer(Dialogs::Ok);
    // This time prog is chosen at start-up; after Ctrl+Shift+D a second question moves the install
    // folder to target, and the history pane records the change.
    Dialogs::SetNextDirectory(prog);
    TiupMain& w = Open({ini});
    QTest::keyClick(&w, Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    Dialogs::SetNextAnswer(Dialogs::Ok);
    Dialogs::SetNextDirectory(target);
    w.AskInstallDir("Frage");
    EXPECT_FALSE(w.State().EndRequested);
    EXPECT_EQ(w.Config.placeholders[Placeholder::InstallDir].folder, target + "/");
    EXPECT_EQ(Find<QPlainTextEdit>(w, "mHist")->toPlainText(), "Pfad geändert zu " + target + "/");
}

TEST_F(IUpdateMainTest, ClosingStartsTheConfiguredProgramWhenItIsThere) {
    AddTool();
    const QString ini = config("ziel1=0\nziel2=%1;P;prog\nstart=tool\n");
    // Closing starts the configured tool; the recorded start names the tool's path and the program
    // folder.
    Open({ini}).close();
    EXPECT_EQ(started, QStringList{prog + "tool||" + prog});

    started.clear();
    QFile::remove(prog + "tool");
    // With the tool's file gone, closing starts nothing.
    Open({ini}).close();
    EXPECT_TRUE(started.isEmpty());
}

TEST_F(IUpdateMainTest, FirewallSettingsFillThePanelAndAreWrittenBack) {
    // A stored user with ufw=0 fills the fields but leaves the firewall panel disabled; ticking
    // the box enables it. When the window is destroyed ufw=1 and the new host are written back,
    // and the stored user is kept.
    folder.Write("prog/crupdate.ini", "[g]\nufw=0\nfu=admin\nfp=8080\n");
    TiupMain& w = Open({config()});
    EXPECT_TRUE(Asked("show").isEmpty()); // a stored user with the option off ends nothing
    EXPECT_EQ(w.State().SystemIndex, 15);
    EXPECT_FALSE(Find<QFrame>(w, "pUseFW")->isEnabled());
    EXPECT_EQ(Find<QLineEdit>(w, "edFuser")->text(), "admin");
    EXPECT_EQ(Find<QLineEdit>(w, "edFPort")->text(), "8080");

    Find<QCheckBox>(w, "cbUseFW")->setChecked(true);
    EXPECT_TRUE(Find<QFrame>(w, "pUseFW")->isEnabled());
    Find<QLineEdit>(w, "edFHost")->setText("proxy");
    win.reset();
    const IniFile settings(prog + "crupdate.ini");
    EXPECT_EQ(settings.ReadString("g", "ufw", ""), "1");
    EXPECT_EQ(settings.ReadString("g", "fh", ""), "proxy");
    EXPECT_EQ(settings.ReadString("g", "fu", ""), "admin");
}

TEST_F(IUpdateMainTest, StartUpFailureNamesItsStep) {
    // A plain file where the iupTemp folder belongs makes start-up fail with error 2 in Show. The
    // window stays open, no system is detected, and at exit nothing is deleted.
    folder.Write("prog/iupTemp", "a file in the way");
    TiupMain& w = Open({config()});
    EXPECT_EQ(Asked("show"), QStringList{"Fehler 2 in Show:\r\nDer Ordner " + prog +
                                         "iupTemp/ kann nicht angelegt werden"});
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.State().SystemIndex, -1);
    win.reset();
    EXPECT_TRUE(folder.Exists("prog/iupTemp")); // nothing deleted
    EXPECT_TRUE(folder.Exists("prog/crupdate.ini"));
}

TEST_F(IUpdateMainTest, DebugKeyTogglesOncePerPress) {
    TiupMain& w = Open({config()});
    // The key works even when a child widget has focus. Ctrl+Shift+D toggles debug mode with or
    // without Alt, while Ctrl+D alone does nothing.
    QTest::keyClick(Find<QStackedWidget>(w, "lvPanel"), Qt::Key_D,
                    Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(w.State().DebugMode);
    EXPECT_TRUE(Find<QCheckBox>(w, "cbDebug")->isVisibleTo(&w));
    // In debug mode DecodeZiel echoes its input into the done pane.
    w.DecodeZiel("<installdir>\\");
    EXPECT_EQ(Find<QPlainTextEdit>(w, "done")->toPlainText(), "DecodeZiel: <installdir>\\");
    QTest::keyClick(&w, Qt::Key_D, Qt::ControlModifier);
    EXPECT_TRUE(w.State().DebugMode);
    QTest::keyClick(&w, Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    EXPECT_FALSE(w.State().DebugMode);
    EXPECT_FALSE(Find<QCheckBox>(w, "cbDebug")->isVisibleTo(&w));
}

TEST_F(IUpdateMainTest, WorkflowButtonStaysWhereAFailedStepLeftIt) {
    TiupMain& w = Open({config(), "auto"});
    // Only the first activation clicks for the automatic run, so a single error is asked. The
    // button stays at tag 1, labelled Start, and both buttons remain usable.
    w.FormActivate(); // the automatic run clicks once
    w.FormActivate();
    EXPECT_EQ(Asked("error").size(), 1);
    EXPECT_TRUE(beeps.isEmpty());
    EXPECT_TRUE(StartBtn(w)->isEnabled());
    EXPECT_TRUE(Find<QPushButton>(w, "SpeedButton3")->isEnabled());
    EXPECT_EQ(w.StartTag(), 1);
    EXPECT_EQ(StartBtn(w)->text(), "Start");

    // At state 4 the button reads Beenden, and clicking it closes the window.
    w.SetStartState(4);
    EXPECT_EQ(StartBtn(w)->text(), "Beenden");
    StartBtn(w)->click();
    EXPECT_FALSE(w.isVisible());
}

TEST_F(IUpdateMainTest, WindowShowsItsIconMaskAndDesignedSizeColumn) {
    TiupMain& w = Open({config()});
    const QImage icon = w.windowIcon().pixmap(32).toImage();
    ASSERT_FALSE(icon.isNull()) << "the program's icon did not load";
    // The icon's centre pixel is not fully transparent, so an image really loaded.
    EXPECT_GT(qAlpha(icon.pixel(16, 16)), 0);
    Find<QLineEdit>(w, "edFPW")->setText("geheim");
    // The password field shows one asterisk per character typed.
    EXPECT_EQ(Find<QLineEdit>(w, "edFPW")->displayText(), "******");
    // Column 4 keeps its design width of 90, scaled like the rest of the window.
    EXPECT_EQ(Find<QTreeWidget>(w, "lvMods")->header()->sectionSize(4), DesignScale::Px(90));
}

// At a large font the window and its dialogs stay reachable: shrunk to the room there is and
// moved inside it, frame and title bar included.
TEST_F(IUpdateMainTest, WindowStaysWithinTheScreenAtALargeFont) {
    // Doubling the application font makes the window outgrow its design size. The usual font is
    // set back at the end; a failed EXPECT does not stop the test, so the restore still runs.
    const QFont usual = QApplication::font();
    QFont large = usual;
    large.setPointSizeF(usual.pointSizeF() * 2);
    QApplication::setFont(large);
    TiupMain& w = Open({config()});
    const QRect screen = w.screen()->availableGeometry();
    // Moved off the screen while hidden: shown again inside it.
    w.hide();
    // While hidden, the window is moved partly above and beyond the screen's right edge; showing
    // it again must bring the whole frame back inside the available area.
    w.move(screen.right() - 50, screen.top() - 200);
    w.show();
    EXPECT_TRUE(screen.contains(w.frameGeometry()));
    const QRect small(40, 30, 640, 480);
    // FittedFrame shrinks and moves a frame into a 640×480 area that is smaller than the enlarged
    // window.
    EXPECT_TRUE(small.contains(WindowFit::FittedFrame(w.frameGeometry(), small)));
    QApplication::setFont(usual);
}

} // namespace
