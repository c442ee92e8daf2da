/*
 * The updater's main window. buildWindow lays out the module list, the text panes, the buttons,
 * the proxy fields and the status bar, and wires them and the HTTP client to their handlers.
 * FormShow runs once, on the first show: it prepares and empties the working folders, reads the
 * settings and the configuration, and detects the system. The start button walks through the steps
 * start, transfer, install and end. runStartStep picks the step by StartTag(), and one step may
 * click on into the next. Closing while a step runs only cancels it. Once no step runs, the
 * configured program is started once, and FormDestroy saves the proxy fields and empties the
 * download folder.
 */
#include "IUpdateMain.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <stdexcept>

#include "BatchFile.h"
#include "Beep.h"
#include "DesignScale.h"
#include "Dialogs.h"
#include "Http.h"
#include "Shell.h"
#include "ShellFolders.h"
#include "SystemList.h"
#include "WindowFit.h"

namespace {

// A 16-pixel transparent square holding a 12-pixel circle inset by 2, with a darker outline.
QPixmap lamp(const QColor& colour) {
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(colour);
    p.setPen(colour.darker(160));
    p.drawEllipse(2, 2, 12, 12);
    return pm;
}

// The caption goes into row 0 and the field into row 1 of the given column; the object name lets
// the field be found by name.
QLineEdit* addField(QGridLayout* grid, int column, const char* caption, const char* name) {
    auto* label = new QLabel(QString::fromUtf8(caption));
    auto* edit = new QLineEdit;
    edit->setObjectName(QString::fromLatin1(name));
    grid->addWidget(label, 0, column);
    grid->addWidget(edit, 1, column);
    return edit;
}

// Masks a password field with "*" whatever the desktop's style would use.
class StarMask : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        // The '*' is handed back as its character code, which is what this hint returns.
        if (hint == SH_LineEdit_PasswordCharacter) return u'*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// "The configuration path" may arrive with the quotes a Windows command line would drop.
QString unquoted(QString arg) {
    // At least two characters are needed, so a lone quote is kept. Example: "\"C:\\x.ini\""
    // becomes C:\x.ini.
    if (arg.size() >= 2 && arg.startsWith(u'"') && arg.endsWith(u'"'))
        arg = arg.mid(1, arg.size() - 2);
    return arg;
}

void makeFolder(const QString& folder) {
    // mkpath also succeeds when the folder already exists; only a real failure raises.
    if (!QDir().mkpath(folder)) {
        throw std::runtime_error(
            QStringLiteral("Der Ordner %1 kann nicht angelegt werden").arg(folder).toStdString());
    }
}

} // namespace

TiupMain::TiupMain(QStringList args, PlaceholderTable placeholders, QWidget* parent)
    : QWidget(parent), args_(std::move(args)) {
    // The placeholders are in Config before buildWindow and FormCreate run.
    Config.placeholders = std::move(placeholders);
    setObjectName(QStringLiteral("iupMain"));
    buildWindow();
    // With the filter on the application, eventFilter sees every key and every show event before
    // the receiver does.
    qApp->installEventFilter(this); // sees every key first
    FormCreate();
}

TiupMain::~TiupMain() {
    // Runs at most once, because FormDestroy guards itself with destroyed_.
    FormDestroy();
}

void TiupMain::buildWindow() {
    setWindowTitle(QStringLiteral("Kelvo Internet Update"));
    setWindowIcon(QIcon(QStringLiteral(":/kelvo/zorvane2.svg")));
    using DesignScale::Px;
    // Sizes the window as a 716 by 557 design scaled for this screen.
    DesignScale::Resize(this, 716, 557);

    auto* group = new QGroupBox(QStringLiteral("Verfügbare Programme mit Versioninformationen"));
    lvMods = new QTreeWidget;
    lvMods->setObjectName(QStringLiteral("lvMods"));
    lvMods->setHeaderLabels({QStringLiteral("Modul"), QStringLiteral("Ausfuehren"),
                             QStringLiteral("Beschr"), QStringLiteral("Hist"),
                             QStringLiteral("Größe")});
    lvMods->setRootIsDecorated(false);
    lvMods->setFrameShape(QFrame::NoFrame);
    lvMods->setColumnWidth(0, Px(120));
    // Columns 1 to 3 are hidden, so only the module name and the size show.
    for (int c = 1; c <= 3; ++c)
        lvMods->setColumnHidden(c, true);
    lvMods->setColumnWidth(4, Px(90));
    // The size column keeps its width; the list's spare room stays empty.
    lvMods->header()->setStretchLastSection(false);
    lvMods->headerItem()->setTextAlignment(4, Qt::AlignRight | Qt::AlignVCenter);
    // The list is drawn in the button face colour rather than the usual edit background.
    QPalette face = lvMods->palette();
    face.setColor(QPalette::Base, face.color(QPalette::Button));
    lvMods->setPalette(face);
    mBemerkung = new QPlainTextEdit;
    mBemerkung->setObjectName(QStringLiteral("mBemerkung"));
    mBemerkung->setReadOnly(true);
    mHist = new QPlainTextEdit;
    mHist->setObjectName(QStringLiteral("mHist"));
    mHist->setReadOnly(true);
    auto* right = new QSplitter(Qt::Vertical);
    right->addWidget(mBemerkung);
    right->addWidget(mHist);
    right->setStretchFactor(0, 0);
    right->setStretchFactor(1, 1);
    right->setSizes({Px(100), Px(300)});
    // A hidden list that only holds file names for PointFileList and deleteListedFiles.
    FileListBox1 = new QListWidget;
    FileListBox1->setObjectName(QStringLiteral("FileListBox1"));
    FileListBox1->hide();
    auto* groupLayout = new QHBoxLayout(group);
    groupLayout->addWidget(lvMods, 1);
    groupLayout->addWidget(right, 1);
    groupLayout->addWidget(FileListBox1);

    lvPanel = new QStackedWidget;
    lvPanel->setObjectName(QStringLiteral("lvPanel"));
    lvPanel->setFixedHeight(Px(100));
    done = new QPlainTextEdit;
    done->setObjectName(QStringLiteral("done"));
    done->setReadOnly(true);
    lvPanel->addWidget(done);

    auto* bottom = new QWidget;
    auto* grid = new QGridLayout(bottom);
    grid->setContentsMargins(4, 4, 4, 4);
    grid->addWidget(new QLabel(QStringLiteral("Dateigröße")), 0, 0);
    lgesamt = new QLabel(QStringLiteral("0"));
    lgesamt->setObjectName(QStringLiteral("lgesamt"));
    grid->addWidget(lgesamt, 1, 0);
    startBtn = new QPushButton;
    startBtn->setObjectName(QStringLiteral("startBtn"));
    SpeedButton3 = new QPushButton(QStringLiteral("Abbrechen"));
    SpeedButton3->setObjectName(QStringLiteral("SpeedButton3"));
    SpeedButton3->setEnabled(false);
    goBtn = new QPushButton(style()->standardIcon(QStyle::SP_DialogCloseButton),
                            QStringLiteral("Beenden"));
    goBtn->setObjectName(QStringLiteral("goBtn"));
    grid->addWidget(startBtn, 0, 1, 2, 1);
    grid->addWidget(SpeedButton3, 0, 2, 2, 1);
    grid->addWidget(goBtn, 0, 3, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("System")), 0, 4);
    cbSystem = new QComboBox;
    cbSystem->setObjectName(QStringLiteral("cbSystem"));
    cbSystem->addItems(SystemNames());
    // No system is chosen until FormShow detects one.
    cbSystem->setCurrentIndex(-1);
    grid->addWidget(cbSystem, 1, 4);
    cbAllesNeu = new QCheckBox(QStringLiteral("Alles Neu"));
    cbAllesNeu->setObjectName(QStringLiteral("cbAllesNeu"));
    cbDebug = new QCheckBox(QStringLiteral("Debug"));
    cbDebug->setObjectName(QStringLiteral("cbDebug"));
    // Checked but hidden; FormKeyDown shows it while DebugMode is on.
    cbDebug->setChecked(true);
    cbDebug->hide();
    cbUseFW = new QCheckBox(QStringLiteral("Firewall / Proxy benutzen"));
    cbUseFW->setObjectName(QStringLiteral("cbUseFW"));
    cbUseFW->hide();
    grid->addWidget(cbAllesNeu, 0, 5);
    grid->addWidget(cbDebug, 1, 5);
    grid->addWidget(cbUseFW, 0, 6);

    pUseFW = new QFrame;
    pUseFW->setObjectName(QStringLiteral("pUseFW"));
    auto* fw = new QGridLayout(pUseFW);
    fw->setContentsMargins(2, 2, 2, 2);
    edFHost = addField(fw, 0, "Firewall", "edFHost");
    edFuser = addField(fw, 1, "User", "edFuser");
    edFPort = addField(fw, 2, "Port", "edFPort");
    edFPort->setText(QStringLiteral("80"));
    edFPW = addField(fw, 3, "PW", "edFPW");
    edFPW->setEchoMode(QLineEdit::Password);
    // Parented to the field, so it is deleted together with the field.
    auto* mask = new StarMask;
    mask->setParent(edFPW);
    edFPW->setStyle(mask);
    edAuth = addField(fw, 4, "Auth", "edAuth");
    grid->addWidget(pUseFW, 2, 0, 1, 7);

    imgon = new QLabel;
    imgon->setObjectName(QStringLiteral("imgon"));
    imgon->setPixmap(lamp(QColor(0, 170, 0)));
    imgon->hide();
    imgoff = new QLabel;
    imgoff->setObjectName(QStringLiteral("imgoff"));
    imgoff->setPixmap(lamp(QColor(190, 0, 0)));
    auto* lamps = new QHBoxLayout;
    lamps->addWidget(imgon);
    lamps->addWidget(imgoff);
    grid->addLayout(lamps, 1, 6);
    grid->setColumnStretch(7, 1);

    auto* status = new QFrame;
    status->setFrameShape(QFrame::StyledPanel);
    status->setFrameShadow(QFrame::Sunken);
    Panel3 = new QLabel(QStringLiteral("Bereit"));
    Panel3->setObjectName(QStringLiteral("Panel3"));
    progress = new QProgressBar;
    progress->setObjectName(QStringLiteral("progress"));
    progress->setTextVisible(false);
    progress->setFixedWidth(DesignScale::Px(200));
    progress->setValue(0);
    auto* statusLayout = new QHBoxLayout(status);
    statusLayout->setContentsMargins(4, 1, 4, 1);
    statusLayout->addWidget(Panel3, 1);
    statusLayout->addWidget(progress);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(group, 1);
    layout->addWidget(lvPanel);
    layout->addWidget(bottom);
    layout->addWidget(status);

    // The window starts at step 1, "Start", with the proxy panel matching its box and the system
    // list in its quiet colours.
    SetStartState(1);
    cbUseFWClick();
    setSystemListAttention(false);

    connect(startBtn, &QPushButton::clicked, this, &TiupMain::startBtnClick);
    connect(SpeedButton3, &QPushButton::clicked, this, &TiupMain::SpeedButton3Click);
    connect(goBtn, &QPushButton::clicked, this, &TiupMain::goBtnClick);
    // activated comes only from the user's choice, so the setCurrentIndex calls elsewhere do not
    // reach cbSystemChange.
    connect(cbSystem, &QComboBox::activated, this, &TiupMain::cbSystemChange);
    connect(cbUseFW, &QCheckBox::toggled, this, &TiupMain::cbUseFWClick);
    connect(cbAllesNeu, &QCheckBox::toggled, this, &TiupMain::cbAllesNeuClick);
    connect(lvMods, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* row, QTreeWidgetItem*) { lvModsChange(row); });
    connect(lvMods, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* row, int column) {
        // Changes made while the list is being refreshed are ignored; only a change in the first
        // column counts as a click.
        if (refreshing_ || column != 0) return;
        CurrentModule = row;
        lvModsClick();
    });
    connect(lvMods, &QTreeWidget::itemClicked, this, [this] { lvModsClick(); });
    connect(lvMods, &QTreeWidget::itemDoubleClicked, this, [this] { lvModsClick(); });

    http = new HttpClient(this);
    http->setObjectName(QStringLiteral("http"));
    // A transfer runs on a worker; meanwhile the window goes on answering.
    http->SetKeepResponsive([] { QCoreApplication::processEvents(); });
    connect(http, &HttpClient::Connected, this, &TiupMain::httpConnected);
    connect(http, &HttpClient::Disconnected, this, &TiupMain::httpDisconnected);
    connect(http, &HttpClient::Status, this, &TiupMain::httpStatus);
    connect(http, &HttpClient::WorkBegin, this, &TiupMain::httpWorkBegin);
    connect(http, &HttpClient::Work, this, &TiupMain::httpWork);
    connect(http, &HttpClient::WorkEnd, this, &TiupMain::httpWorkEnd);

    // The window is centred on the primary screen's free area.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

TiupMain::StateView TiupMain::State() const {
    return {ExeDir,       WorkDir,   DownloadDir,  UnpackDir,       ConfigPath,
            SystemIndex,  AutoRun,   BatchStarted, CancelRequested, ConfigUpdated,
            SelfUpdating, DebugMode, EndRequested, CloseRequested};
}

void TiupMain::FormCreate() {
    CancelRequested = false;
    Plan.Clear();
    DownloadBuffer.clear();
}

void TiupMain::FormShow() {
    int n = 0;
    try {
        // n records the stage reached, so the error report says where FormShow stopped; "Fehler
        // 3", for example, means the unpack folder or the batch file.
        OsVersion = WinVersion::GetOsVersionEx();
        ExeDir = ShellFolders::ProgramFolder();
        AddBackslash(ExeDir);
        WorkDir = ShellFolders::WritableProgramFolder(QStringLiteral("KelvoIUpdate"));
        BatchStarted = false;
        SettingsIni = std::make_unique<IniFile>(WorkDir + QStringLiteral("crupdate.ini"));
        SettingsIni->SetOwnerOnly(true);
        const UpdaterSettings s = ReadUpdaterSettings(*SettingsIni);
        cbUseFW->setChecked(s.ufw);
        cbUseFWClick();
        edFHost->setText(s.fh);
        edFuser->setText(s.fu);
        edFPort->setText(s.fp);
        edAuth->setText(s.aut);

        n = 1;
        // The password field can take the focus only while the firewall panel is on.
        if (!edFuser->text().isEmpty() && pUseFW->isEnabled()) edFPW->setFocus();
        DownloadDir = WorkDir + QStringLiteral("iupTemp/");

        n = 2;
        makeFolder(DownloadDir);
        UnpackDir = WorkDir + QStringLiteral("iupT/");

        n = 3;
        makeFolder(UnpackDir);
        Batch = std::make_unique<BatchFile>(UnpackDir + QStringLiteral("Update.bat"));
        // The unpack folder's leftovers are listed into the hidden list and then deleted, the last
        // name first.
        PointFileList(UnpackDir);

        n = 4;
        deleteListedFiles(UnpackDir, true);

        n = 5;
        PointFileList(DownloadDir);
        deleteListedFiles(DownloadDir, true);
        // From here on FormDestroy may empty the download folder, which now exists.
        downloadDirReady_ = true;

        n = 6;
        // The first argument is the configuration path. The second is "-oa", which ticks Alles
        // Neu, or "auto", which lets FormActivate start the first step.
        const QString second = args_.value(1);
        ConfigPath = unquoted(args_.value(0));
        cbAllesNeu->setChecked(second == u"-oa");
        // With no argument, an iup.ini beside the program is used.
        if (ConfigPath.isEmpty() && QFileInfo(ExeDir + QStringLiteral("iup.ini")).isFile())
            ConfigPath = ExeDir + QStringLiteral("iup.ini");
        if (ConfigPath.isEmpty()) {
            Dialogs::ShowMessage(
                QStringLiteral("Dieses Programm wird von der Hauptanwendung gestartet"));
            // Deferred, so the window closes after FormShow has returned from the show event.
            QTimer::singleShot(0, this, &QWidget::close);
            return;
        }
        ReadUpdaterConfig();
        // ReadUpdaterConfig may already have ended the program through AskInstallDir.
        if (EndRequested) return;
        CurrentModule = nullptr;
        CurrentFileRow = nullptr;

        n = 7;
        SystemIndex = DetectSystemIndex(OsVersion);
        cbSystem->setCurrentIndex(SystemIndex);
        // An unknown system leaves the start button off until the user picks one; cbSystemChange
        // turns it back on.
        if (SystemIndex == -1) {
            setSystemListAttention(true);
            startBtn->setEnabled(false);
            Dialogs::MessageDlg(QStringLiteral("Windows Version nicht erkannt,\n"
                                               "bitte suchen Sie die richtige Version\n"
                                               "aus der Liste aus"),
                                Dialogs::Kind::Warning, Dialogs::Ok);
            cbSystem->showPopup();
        } else {
            // Auto-run is set only when the system is known.
            AutoRun = second == u"auto";
        }
    } catch (const std::exception& e) {
        // Any failure stops the rest of FormShow and is shown with the stage n.
        Dialogs::ShowMessage(QStringLiteral("Fehler %1 in Show:\r\n").arg(n) +
                             QString::fromUtf8(e.what()));
    }
}

void TiupMain::FormActivate() {
    // Runs on every activation, but AutoRun is cleared first, so the step starts only once.
    if (!AutoRun || EndRequested) return;
    AutoRun = false;
    // Lets the window finish painting before the first step begins.
    QCoreApplication::processEvents();
    startBtnClick();
}

void TiupMain::startBtnClick() {
    if (CloseRequested) return; // no further step once the window is to close
    // A chained click runs inside the one before it; an error ends the whole chain and is
    // reported once, by the outermost click.
    ++clickDepth_;
    startBtn->setEnabled(false);
    SpeedButton3->setEnabled(true);
    try {
        runStartStep();
    } catch (const StepReported&) {
        startBtn->setEnabled(true);
        // An inner click passes the error on, so the whole chain stops. Example: the outer click
        // reaches depth 1, FetchAndParse succeeds and the nested click reaches depth 2. The
        // transfer raises; the inner click drops to 1 and rethrows, and the outer click drops to 0
        // and shows the error once.
        if (--clickDepth_ > 0) throw;
        closeIfRequested();
        return;
    } catch (const std::exception& e) {
        startBtn->setEnabled(true);
        if (--clickDepth_ > 0) throw;
        // A step cut short by closing the window is no failure to tell about.
        if (!CloseRequested) Dialogs::ShowError(QString::fromUtf8(e.what()));
        closeIfRequested();
        return;
    }
    --clickDepth_;
    startBtn->setEnabled(true);
    // A beep after each finished step, unless the window is closing.
    if (!CloseRequested) Beep::MessageBeep(Beep::Question);
    // Only the outermost click closes the window, once the whole chain has unwound.
    if (clickDepth_ == 0) closeIfRequested();
}

void TiupMain::closeIfRequested() {
    if (CloseRequested || closeAfterClick_) close();
}

void TiupMain::runStartStep() {
    switch (StartTag()) {
    case 1:
        // A successful fetch clicks straight on into the transfer.
        if (FetchAndParse()) startBtnClick();
        break;
    case 2:
        TransferFiles();
        // The install follows at once only if the transfer moved the button on to step 3.
        if (StartTag() == 3) startBtnClick();
        break;
    case 3:
        InstallFiles();
        // An install that replaced the configuration has it read again.
        if (ConfigUpdated) ReadUpdaterConfig();
        break;
    default:
        closeAfterClick_ = true; // the step itself; the window closes once the click has ended
        break;
    }
}

void TiupMain::goBtnClick() {
    close();
}

void TiupMain::FormClose() {
    // Nothing starts after a self-update, after an ended program, or when no program is
    // configured.
    if (SelfUpdating || EndRequested || Config.start.isEmpty()) return;
    const QString program = ExeDir + Config.start;
    const QFileInfo info(program);
    if (!info.exists()) return;
    // Programs are started; any other file is opened with its program.
    if (info.isFile() && info.isExecutable())
        Shell::Start(program, {}, ExeDir);
    else
        Shell::Open(program);
}

void TiupMain::FormDestroy() {
    if (destroyed_) return;
    destroyed_ = true;
    Plan.Clear();
    DownloadBuffer.clear();
    // The proxy fields are saved only when the settings file was opened. A write error is shown
    // here rather than raised, because this also runs from the destructor.
    if (SettingsIni) {
        UpdaterSettings s;
        s.ufw = cbUseFW->isChecked();
        s.fh = edFHost->text();
        s.fu = edFuser->text();
        s.fp = edFPort->text();
        s.aut = edAuth->text();
        try {
            WriteUpdaterSettings(*SettingsIni, s);
        } catch (const std::exception& e) {
            Dialogs::ShowError(QString::fromUtf8(e.what()));
        }
    }
    if (downloadDirReady_) {
        PointFileList(DownloadDir);
        deleteListedFiles(DownloadDir, false);
    }
}

void TiupMain::FormKeyDown(int key, Qt::KeyboardModifiers modifiers) {
    const Qt::KeyboardModifiers both = Qt::ShiftModifier | Qt::ControlModifier;
    // Ctrl+Shift+D turns the debug mode on or off; the Debug box's visibility follows on every
    // key.
    if (key == Qt::Key_D && (modifiers & both) == both) DebugMode = !DebugMode;
    cbDebug->setVisible(DebugMode);
}

void TiupMain::cbSystemChange(int index) {
    if (stepRunning()) {
        // The running step keeps the system it started with, and the button stays off.
        cbSystem->setCurrentIndex(SystemIndex);
        return;
    }
    SystemIndex = index;
    // Picking a system turns the start button back on, also after the system could not be
    // detected.
    startBtn->setEnabled(true);
}

void TiupMain::SpeedButton3Click() {
    // Only sets the flag; the running step looks at it and stops.
    CancelRequested = true;
    SpeedButton3->setEnabled(false);
}

void TiupMain::cbUseFWClick() {
    const bool on = cbUseFW->isChecked();
    pUseFW->setEnabled(on);
    pUseFW->setFrameShape(on ? QFrame::NoFrame : QFrame::StyledPanel);
    pUseFW->setFrameShadow(QFrame::Sunken);
}

void TiupMain::ReadUpdaterConfig() {
    Config = ReadUpdaterConfigFile(ConfigPath, Config.placeholders);
    // ziel1 0 takes the target from the INI file, 1 to 5 from the registry, and any other value
    // asks the user. Each of these ways may end the program.
    if (Config.ziel1 == 0)
        TargetFromIni();
    else if (Config.ziel1 >= 1 && Config.ziel1 <= 5)
        TargetFromRegistry();
    else
        AskInstallDir(
            InstallDirQuestion(QStringLiteral("Programm Pfad konnte nicht ermittelt werden")));
    // Cleared, so that only a later install that sets it again has the configuration reread.
    ConfigUpdated = false;
}

void TiupMain::TargetFromIni() {
    const QString question = ::TargetFromIni(Config.ziel2, Config.placeholders);
    // An empty question means the target was found.
    if (!question.isEmpty()) AskInstallDir(question);
}

void TiupMain::TargetFromRegistry() {
    const QString question = ::TargetFromRegistry(Config.ziel1, Config.ziel2, Config.placeholders);
    if (!question.isEmpty()) AskInstallDir(question);
}

void TiupMain::AskInstallDir(const QString& message) {
    const int answer =
        Dialogs::MessageDlg(message, Dialogs::Kind::Error, Dialogs::Ok | Dialogs::Abort);
    // Abort, or any answer but OK, ends the program.
    if (answer != Dialogs::Ok) {
        endProgram();
        return;
    }
    // A reference into the placeholder table, so the assignments below change the install folder
    // in place.
    QString& install = Config.placeholders[Placeholder::InstallDir].folder;
    install = ExeDir;
    const QString chosen =
        Dialogs::BrowseForFolder(this, QStringLiteral("Programmverzeichnis"), install);
    // A cancelled browse, which returns an empty path, ends the program.
    if (chosen.isEmpty()) {
        endProgram();
        return;
    }
    install = chosen;
    AddBackslash(install);
    if (DebugMode) mHist->appendPlainText(QStringLiteral("Pfad geändert zu ") + install);
}

void TiupMain::endProgram() {
    EndRequested = true;
    // AutoRun is cleared so FormActivate cannot start a step, and the close is deferred past the
    // current handler.
    AutoRun = false;
    QTimer::singleShot(0, this, &QWidget::close);
}

void TiupMain::SetStartState(int tag) {
    static const char* const captions[] = {"Start", "Übertragen", "Installieren", "Beenden"};
    // Out-of-range steps are clamped: 0 becomes 1 and 7 becomes 4. Step 4 borrows the close icon
    // from the Beenden button.
    tag = qBound(1, tag, 4);
    startStep_ = tag;
    startBtn->setText(QString::fromUtf8(captions[tag - 1]));
    startBtn->setIcon(tag == 4 ? goBtn->icon() : style()->standardIcon(QStyle::SP_ArrowRight));
}

void TiupMain::prepareZiel() {
    // The current system and debug mode are copied in before each decode, so a decode always uses
    // the latest choice.
    Ziel.systemIndex = SystemIndex;
    Ziel.debugMode = DebugMode;
    Ziel.showMessage = [](const QString& text) {
        Dialogs::ShowMessage(text, QCoreApplication::applicationFilePath());
    };
    Ziel.trace = [this](const QString& line) { done->appendPlainText(line); };
}

void TiupMain::DecodeZiel(const QString& spec) {
    prepareZiel();
    Ziel.DecodeZiel(spec);
}

void TiupMain::PointFileList(const QString& folder) {
    FileListBox1->clear();
    // Only the names are listed, sorted, with hidden and system files included; the caller adds
    // the folder.
    FileListBox1->addItems(
        QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name));
}

void TiupMain::deleteListedFiles(const QString& folder, bool lastFirst) {
    const int count = FileListBox1->count();
    for (int i = 0; i < count; ++i) {
        const int row = lastFirst ? count - 1 - i : i;
        // The result of remove is not checked; a file that cannot be removed stays where it is.
        QFile::remove(folder + FileListBox1->item(row)->text());
    }
}

void TiupMain::setSystemListAttention(bool on) {
    QPalette pal = cbSystem->palette();
    // On: the edit background, to draw the eye. Off: the button face, like the module list.
    pal.setColor(QPalette::Base,
                 on ? palette().color(QPalette::Base) : palette().color(QPalette::Button));
    pal.setColor(QPalette::Button,
                 on ? palette().color(QPalette::Base) : palette().color(QPalette::Button));
    cbSystem->setPalette(pal);
}

void TiupMain::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // FormShow runs on the first show only, not when the window is shown again later.
    if (shown_) return;
    shown_ = true;
    FormShow();
}

void TiupMain::closeEvent(QCloseEvent* event) {
    if (stepRunning()) {
        // Closing now would leave the step running without a window, and start the configured
        // program beside it. The step is cancelled instead: a download under way ends, the
        // transfer stops before its next file, the install after the file at hand.
        CloseRequested = true;
        http->Cancel();
        event->ignore();
        return;
    }
    // The program is started once, however often the window is told to close.
    if (!closed_) FormClose();
    // Set even when FormClose returned early, so the configured program is never started on a
    // later close.
    closed_ = true;
    event->accept();
}

bool TiupMain::event(QEvent* event) {
    // The base class handles the event first; FormActivate then runs on every activation.
    const bool result = QWidget::event(event);
    if (event->type() == QEvent::WindowActivate) FormActivate();
    return result;
}

bool TiupMain::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        // This window and every dialog it brings up, each time it appears; not popups.
        auto* shown = static_cast<QWidget*>(watched);
        if (shown->isWindow() &&
            (shown->windowType() == Qt::Window || shown->windowType() == Qt::Dialog))
            WindowFit::Fit(shown);
        // Returns false, so the show event still reaches its receiver.
        return false;
    }
    if (event->type() != QEvent::KeyPress) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // Only keys meant for this window are looked at; keys in dialogs pass by.
    if (!widget || widget->window() != this) return false;
    // A key the receiver ignores travels on to its parents, up to this window: count it once.
    const bool travelling =
        event == lastKey_ && lastReceiver_ && widget->isAncestorOf(lastReceiver_);
    // The window is the last stop, so nothing travels on from it.
    lastKey_ = widget->isWindow() ? nullptr : event;
    lastReceiver_ = widget;
    if (travelling) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    FormKeyDown(key->key(), key->modifiers());
    // Keys are only watched, never consumed.
    return false;
}
