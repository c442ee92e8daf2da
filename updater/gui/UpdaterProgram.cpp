#include "UpdaterProgram.h"

#include <QApplication>
#include <QDir>
#include <QLocale>
#include <QTranslator>
#include <cstdio>

#include "Dialogs.h"
#include "IUpdateMain.h"
#include "Placeholders.h"
#include "ShellFolders.h"
#include "WorkFolderLock.h"

int UpdaterProgram(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("KelvoIUpdate"));
    PlaceholderTable placeholders;
    InitPlaceholders(placeholders);
    const auto qtTexts = Dialogs::LoadPlatformTranslations(QLocale::system());
    // Taken before the window's start-up empties the working folders.
    const QString workDir = ShellFolders::WritableProgramFolder(QStringLiteral("KelvoIUpdate"));
    WorkFolderLock lock(workDir);
    switch (lock.Acquire()) {
    case WorkFolderLock::Result::Taken:
        break;
    case WorkFolderLock::Result::Held:
        Dialogs::ShowMessage(QStringLiteral("Kelvo Internet Update läuft bereits mit dem "
                                            "Arbeitsordner ") +
                             QDir::toNativeSeparators(QDir::cleanPath(workDir)) + u'.');
        return 0;
    case WorkFolderLock::Result::Unguarded:
        std::fprintf(stderr, "KelvoIUpdate: %s kann nicht angelegt werden\n",
                     lock.FileName().toLocal8Bit().constData());
        break;
    }
    TiupMain iupMain(QApplication::arguments().mid(1), std::move(placeholders));
    iupMain.show();
    // A program started from another one gets the focus, also where no window manager hands
    // it over; the automatic run waits for the first activation.
    iupMain.activateWindow();
    return QApplication::exec();
}
