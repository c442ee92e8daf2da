/*
 * Builds and keeps the update plan. BuildPlan reads each module and its files from the reader,
 * sets each file's marks through ChooseFile and hands the rows to UpdatePlan. UpdatePlan keeps the
 * archive counts, the download total and the module size sums in step with every change of a check
 * mark. Each mark has a remembered counterpart, and moduleClick and count only act where the two
 * differ, so no mark is counted twice. Rows offering one target are ranked by ahead, over all rows
 * in newest_ and over the checked rows in firstChosen, so that older offers are passed over. Every
 * change bumps changes_, and a running walk uses it to rank again.
 */
#include "UpdatePlan.h"

#include <QDir>
#include <QFileInfo>
#include <stdexcept>

#include "FileVersion.h"
#include "InfoFile.h"
#include "Install.h"
#include "Placeholders.h"
#include "SelfUpdate.h"
#include "Versions.h"

// A missing file is outdated without any date being read. A present file that is meant for here is
// outdated when IsUpToDate says its version and date here do not match the offer.
FileChoice ChooseFile(const PlanFile& file, bool appliesHere, bool allesNeu) {
    bool outdated = !file.exists;
    // The offered date is parsed only for a file that is present and meant for this system, so a
    // bad date on any other row raises nothing.
    if (appliesHere && file.exists) {
        const std::optional<QDateTime> offered = ParseInfoDate(file.date);
        if (!offered)
            throw InfoFileError(QStringLiteral("Das Datum \"%1\" von %2 ist kein gültiges Datum.")
                                    .arg(file.date, file.name));
        outdated = !IsUpToDate(file.versionHere, file.version, file.dateHere, *offered);
    }
    // The marker "-" holds the file back from both marks, even when allesNeu is set.
    const bool keep = file.marker != u"-";
    // The braces fill FileChoice in its declared order, preselected first and then checked. For
    // example, a missing file with an empty marker gives {true, true}; an up-to-date file with
    // allesNeu set gives {false, true}.
    return {appliesHere && outdated && keep, appliesHere && (outdated || allesNeu) && keep};
}

namespace {

// Tells whether a is strictly newer than b. Differing versions decide alone: since they are
// unequal, VersionNotOlder means newer. At equal versions a readable date wins over a missing one
// or an older one, and two missing dates are equal.
bool newerOffer(const PlanFile& a, const PlanFile& b) {
    if (!(a.offeredVersion == b.offeredVersion))
        return VersionNotOlder(a.offeredVersion, b.offeredVersion);
    return a.offeredDate && (!b.offeredDate || *a.offeredDate > *b.offeredDate);
}

// Cleaned, so that "dir//x" and "dir/./x" are ranked as one target.
QString targetKey(const PlanFile& file) {
    return QDir::cleanPath(file.Target());
}

} // namespace

void BuildPlan(UpdatePlan& plan, InfoFileReader& reader, const PlanSources& sources) {
    plan.Clear();
    InfoModuleRecord mod;
    while (reader.NextModule(&mod)) {
        const int m = plan.AddModule({mod.name,
                                      mod.text,
                                      mod.description,
                                      mod.history,
                                      false,
                                      false,
                                      0,
                                      mod.fileCount > 0,
                                      {}});
        // Called once after each module and once after each file that goes into the plan.
        if (sources.added) sources.added();
        InfoFileRecord record;
        while (reader.NextFile(&record)) {
            // sources.ziel must point to a decoder; each record's destination is decoded into it,
            // replacing the last result.
            DestinationDecoder& ziel = *sources.ziel;
            ziel.DecodeZiel(record.destination);
            const bool applies = ziel.AppliesToSystem;
            // Listed before the applies test, so the archive of a file left out here is still
            // known to RequireArchive.
            plan.AddArchive(record.archive);
            PlanFile file;
            file.name = record.fileName;
            file.version = record.version;
            file.date = record.date;
            file.archive = record.archive;
            file.sizeText = record.size;
            file.marker = record.marker;
            file.service = record.service;
            file.folder = ziel.DecodedPath;
            file.size = ParseInfoSize(record.size);

            const QString local = file.Target();
            const QFileInfo here(local);
            // Only a regular file is looked into: a pipe would block, a device never end.
            file.exists = Install::IsRegularFile(local);
            // Something other than a regular file at the target, such as a folder, is only logged.
            // It is then treated like a missing file, so its version and date are not read.
            if (!file.exists && here.exists())
                sources.log(
                    QStringLiteral("%1 ist keine gewöhnliche Datei und gilt als nicht vorhanden")
                        .arg(local));
            if (file.exists) {
                file.versionHere = FileVersion::GetFileVersionString(local);
                file.dateHere = here.lastModified();
            }
            // May raise InfoFileError. The rows already added stay in the plan, and no EndModule
            // or KeepNewestOffers runs.
            const FileChoice choice = ChooseFile(file, applies, sources.allesNeu);
            file.checked = choice.checked;
            file.preselected = choice.preselected;
            // A file not meant for this system is dropped here, after its archive has been listed.
            if (!applies) continue;
            // Read before the move below empties file.
            const bool self = file.checked && SelfUpdate::IsUpdaterRow(file.name);
            plan.AddFile(m, std::move(file));
            if (sources.added) sources.added();
            // Reading stops at once. This module gets no EndModule, so it stays unchecked and its
            // files are not counted into the archives, and KeepNewestOffers does not run.
            if (self) {
                plan.selfUpdateModule = m;
                // The index of the row just appended.
                plan.selfUpdateFile = int(plan.Modules()[m].files.size()) - 1;
                return;
            }
        }
        plan.EndModule(m);
    }
    // Runs only after every row is in, because a later module may offer a newer version of an
    // earlier target.
    plan.KeepNewestOffers();
}

void UpdatePlan::Clear() {
    ++changes_;
    modules_.clear();
    archives_.clear();
    archivePlaces_.clear();
    newest_.clear();
    total_ = 0;
    selfUpdateModule = selfUpdateFile = -1;
}

// The caller's marks, sum and files are reset. The returned index is what AddFile and EndModule
// take.
int UpdatePlan::AddModule(PlanModule module) {
    module.files.clear();
    module.checked = module.remembered = false;
    module.sizeSum = 0;
    modules_.append(std::move(module));
    return int(modules_.size()) - 1;
}

void UpdatePlan::AddArchive(const QString& name) {
    // Exact-name duplicates are ignored, so each archive keeps the place it first got.
    if (archivePlaces_.contains(name)) return;
    archivePlaces_.insert(name, int(archives_.size()));
    archives_.append({name, 0, 0});
}

void UpdatePlan::AddFile(int module, PlanFile file) {
    ++changes_;
    AddArchive(file.archive);
    PlanModule& m = modules_[module];
    // Remembered equals checked, so the mark counts as reported. The archive is counted only
    // later, when EndModule's moduleClick counts the module.
    file.remembered = file.checked;
    if (file.checked) m.sizeSum += file.size;
    file.offeredVersion = ParseVersion(file.version);
    file.offeredDate = ParseInfoDate(file.date);
    m.files.append(std::move(file));
    // Ranked over all rows whatever their marks; KeepNewestOffers and SetAllesNeu rely on this
    // ranking.
    rank(newest_, {module, int(m.files.size()) - 1});
}

void UpdatePlan::EndModule(int module) {
    ++changes_;
    PlanModule& m = modules_[module];
    // A module with no checked files, or with only zero-size ones, stays unchecked and counts
    // nothing.
    if (m.sizeSum <= 0) return;
    m.checked = true;
    moduleClick(module);
}

void UpdatePlan::KeepNewestOffers() {
    for (int m = 0; m < modules_.size(); ++m)
        for (int f = 0; f < modules_[m].files.size(); ++f) {
            // Example: rows (0,1) offering 2.0 and (2,0) offering 1.5 share a target. Only (2,0)
            // is outdone, so it loses its preselection and its mark, and SetFileChecked takes its
            // size back out.
            if (!outdone({m, f}, newest_)) continue;
            modules_[m].files[f].preselected = false;
            SetFileChecked(m, f, false);
        }
}

void UpdatePlan::SetModuleChecked(int module, bool checked) {
    ++changes_;
    modules_[module].checked = checked;
    moduleClick(module);
}

void UpdatePlan::SetFileChecked(int module, int file, bool checked) {
    ++changes_;
    PlanModule& m = modules_[module];
    PlanFile& f = m.files[file];
    f.checked = checked;
    if (f.checked == f.remembered) return; // a click that only selected the row
    f.remembered = f.checked;
    if (f.checked) {
        m.sizeSum += f.size;
        // In a module already counted, only this file's archive is added.
        if (m.remembered) {
            count(f, true);
        } else {
            // Choosing a file chooses its module, which counts all its checked files.
            m.checked = true;
            moduleClick(module);
        }
    } else {
        m.sizeSum -= f.size;
        // In a counted module, taking off the last size unchecks the whole module. In an uncounted
        // module only the sum goes down.
        if (m.remembered) {
            count(f, false);
            if (m.sizeSum == 0) {
                m.checked = false;
                moduleClick(module);
            }
        }
    }
}

void UpdatePlan::SetAllesNeu(bool on) {
    ++changes_;
    for (int i = 0; i < modules_.size(); ++i) {
        PlanModule& m = modules_[i];
        // First every checked file is taken out of the archive counts. Then the marks are set
        // again, and the module is counted again below.
        if (m.checked) {
            m.checked = false;
            moduleClick(i);
        }
        m.sizeSum = 0;
        for (int f = 0; f < m.files.size(); ++f) {
            PlanFile& file = m.files[f];
            // On: every row not outdone by a newer offer, plus the preselected ones. Off: only the
            // preselected ones, which KeepNewestOffers already cleared for outdone rows.
            file.checked = (on && !outdone({i, f}, newest_)) || file.preselected;
            file.remembered = file.checked;
            if (file.checked) m.sizeSum += file.size;
        }
        // The module is checked exactly when its new sum is above 0, and moduleClick counts its
        // files.
        m.checked = m.sizeSum > 0;
        moduleClick(i);
    }
}

// Checked files of unchecked modules are counted too.
int UpdatePlan::CheckedFileCount() const {
    int n = 0;
    for (const PlanModule& m : modules_)
        for (const PlanFile& f : m.files)
            n += f.checked ? 1 : 0;
    return n;
}

bool UpdatePlan::ForCheckedFiles(const std::function<void(int module)>& enter,
                                 const std::function<bool(int module, int file)>& visit) const {
    // By index, read afresh each time: a visit may change marks, never the lists themselves.
    // The first chosen offers are looked for again only after such a change.
    FirstOffers chosen = firstChosen();
    quint64 seen = changes_;
    for (int m = 0; m < modules_.size(); ++m) {
        if (!modules_[m].checked) continue;
        if (enter) enter(m);
        for (int f = 0; f < modules_[m].files.size(); ++f) {
            if (!modules_[m].files[f].checked) continue;
            // Ranked again only when a visit changed something since the last ranking.
            if (seen != changes_) {
                chosen = firstChosen();
                seen = changes_;
            }
            // A false from visit ends the walk at once, and the whole call returns false.
            if (!outdone({m, f}, chosen) && !visit(m, f)) return false;
        }
    }
    return true;
}

int UpdatePlan::ArchiveCount(const QString& name) const {
    const int i = archiveIndex(name);
    // An unknown archive has the count 0 and raises nothing.
    return i < 0 ? 0 : archives_[i].count;
}

void UpdatePlan::RequireArchive(const QString& name) const {
    if (archiveIndex(name) < 0)
        throw std::runtime_error(
            (QStringLiteral("Archiv ") + name + QStringLiteral(" in FileList nicht gefunden"))
                .toStdString());
}

QString UpdatePlan::ModuleSizeText(int module) const {
    const PlanModule& m = modules_[module];
    return m.hasFiles ? FormatKB(m.sizeSum) : QString();
}

QString UpdatePlan::TotalText() const {
    return FormatKB(total_);
}

int UpdatePlan::archiveIndex(const QString& name) const {
    return archivePlaces_.value(name, -1);
}

bool UpdatePlan::ahead(Row a, Row b) const {
    const PlanFile& fa = modules_[a.first].files[a.second];
    const PlanFile& fb = modules_[b.first].files[b.second];
    // A strict order: at equal offers the smaller (module, file) pair, that is the row listed
    // earlier, goes first, so rank gives the same result in any order of calls.
    return newerOffer(fa, fb) || (!newerOffer(fb, fa) && a < b);
}

void UpdatePlan::rank(FirstOffers& first, Row row) const {
    const QString key = targetKey(modules_[row.first].files[row.second]);
    const auto it = first.find(key);
    // The first row of a target is taken as it is; a later row replaces it only when it goes
    // ahead.
    if (it == first.end())
        first.insert(key, row);
    else if (ahead(row, *it))
        *it = row;
}

bool UpdatePlan::outdone(Row row, const FirstOffers& first) const {
    const auto it = first.constFind(targetKey(modules_[row.first].files[row.second]));
    // The row itself may be missing from first: a walk takes a file of a module the user
    // unchecked meanwhile.
    return it != first.cend() && *it != row && ahead(*it, row);
}

UpdatePlan::FirstOffers UpdatePlan::firstChosen() const {
    FirstOffers first;
    for (int m = 0; m < modules_.size(); ++m) {
        if (!modules_[m].checked) continue;
        for (int f = 0; f < modules_[m].files.size(); ++f)
            if (modules_[m].files[f].checked) rank(first, {m, f});
    }
    return first;
}

void UpdatePlan::moduleClick(int module) {
    PlanModule& m = modules_[module];
    // No change against what was last counted, so there is nothing to count. Setting the same mark
    // twice is harmless.
    if (m.checked == m.remembered) return;
    m.remembered = m.checked;
    for (const PlanFile& f : m.files)
        if (f.checked) count(f, m.checked);
}

void UpdatePlan::count(const PlanFile& file, bool adding) {
    // Raises for an archive the plan never listed.
    RequireArchive(file.archive);
    PlanArchive& a = archives_[archiveIndex(file.archive)];
    if (adding) {
        // The first file brings in its own size, and later files naming the same archive add
        // nothing. Example: files of 300 KB and 500 KB share archive A, and the 300 KB file is
        // counted first. The total grows by 300; when both files go, 300 is taken off again.
        if (a.count++ == 0) {
            a.inTotal = file.size;
            total_ += a.inTotal;
        }
    } else if (a.count > 0 && --a.count == 0) {
        // Files sharing an archive may give different sizes: what came in goes out.
        total_ -= a.inTotal;
        a.inTotal = 0;
    }
}

QString FormatKB(qint64 kb) {
    QString digits = QString::number(kb < 0 ? -kb : kb);
    // Dots are inserted from the right, every three digits. Example: "1234567", a dot at 4 gives
    // "1234.567", a dot at 1 gives "1.234.567". So -1500 becomes "-1.500 KB".
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, u'.');
    return (kb < 0 ? QStringLiteral("-") : QString()) + digits + QStringLiteral(" KB");
}
