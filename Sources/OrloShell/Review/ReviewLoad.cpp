/*
 * Works outward from git: resolve() turns a batch into a diff base and tip, read() turns those
 * into a list of files, and run() chooses the batch, falls back to or measures the whole one, and
 * renders. Results pass by value in Range and Read, so a load keeps nothing for the next one. An
 * error in reading the shown batch travels as text in Read and ends as the error page.
 */
#include "OrloShell/Review/ReviewLoad.h"

#include <atomic>
#include <thread>
#include <vector>

namespace orlo::ReviewLoad {

namespace {

using P = ReviewBatch::Provenance;

// git's empty tree: what a root commit is compared with.
const QString emptyTree = QStringLiteral("4b825dc642cb6eb9a060e54bf8d69288fbee4904");

// Check error before files: a patch that fails to parse midway through the untracked files leaves
// the earlier ones in the list.
struct Read {
    std::optional<QString> error;
    QList<DiffFile> files;
    QString diffBase;
    std::optional<QString> tip;
};

// A revision the checkout knows, else the remote-tracking branch of that
// name (a pull request's branches may exist only on a remote).
QString known(const ReviewGitFacts& git, const QString& checkout, const QString& repo, const QString& rev)
{
    if (git.revParse(checkout, rev))
        return rev;
    if (git.remoteBranch) {
        if (std::optional<QString> remote = git.remoteBranch(repo, rev))
            return *remote;
    }
    return rev;
}

// No diffBase means that nothing can be compared; no tip means that the checkout itself is the
// reviewed side, which is when read() adds untracked files.
struct Range {
    std::optional<QString> diffBase;
    std::optional<QString> tip;
};

// Where a batch's diff starts and ends. Every batch starts where its base and
// the reviewed side part, a pull request's too; merge bases are read in the
// checkout under review, so "HEAD" is its own.
Range resolve(const ReviewBatch& batch, const QString& branch, const ReviewGitFacts& git)
{
    Range out;
    const bool isPullRequest = std::holds_alternative<P::PullRequest>(batch.provenance.root().value);
    out.tip = batch.tip;
    QString base = batch.base;
    if (isPullRequest) {
        if (out.tip)
            out.tip = known(git, batch.readPath, batch.repoPath, *out.tip);
        // An increment's base is taken as it stands; only a full pull request's base may need the
        // remote-tracking branch.
        if (!batch.provenance.isIncrement())
            base = known(git, batch.readPath, batch.repoPath, base);
    }
    out.diffBase = git.mergeBase(batch.readPath, out.tip.value_or(branch), base);
    // Both lookups matter: the base must be unknown and the revision itself known. If the revision
    // is unknown too, diffBase stays empty and read() reports the missing ancestor.
    if (!out.diffBase && std::holds_alternative<P::Mainline>(batch.provenance.value)
        && !git.revParse(batch.readPath, base)) {
        // The newest commit of a history of one commit: all of it is new.
        if (git.revParse(batch.readPath, std::get<P::Mainline>(batch.provenance.value).revision))
            out.diffBase = emptyTree;
    }
    return out;
}

Read read(const ReviewBatch& batch, const QString& branch, const ReviewGitFacts& git, bool withPlaceholders)
{
    Read out;
    const Range range = resolve(batch, branch, git);
    out.tip = range.tip;
    if (!range.diffBase) {
        out.error = QStringLiteral("No common ancestor with the main checkout \u2014 nothing to diff against.");
        return out;
    }
    const QString diffBase = *range.diffBase;
    out.diffBase = diffBase;
    const std::optional<QString> patch = git.patch(batch.readPath, diffBase, out.tip);
    if (!patch) {
        out.error = QStringLiteral("git diff failed in ") + batch.readPath + u'.';
        return out;
    }
    Result<QList<DiffFile>> parsed = BranchDiff::parse(*patch, maxLinesPerFile);
    if (!parsed) {
        out.error = parsed.reason();
        return out;
    }
    out.files = std::move(*parsed);
    // With a fixed tip the diff lies between two revisions, and the checkout's untracked files are
    // no part of it.
    if (out.tip)
        return out;
    const QStringList untracked = git.untrackedPaths(batch.readPath);
    // Each untracked file is one git run: a few run side by side.
    const qsizetype withContent = std::min(untracked.size(), untrackedWithContent);
    // One slot per file, sized before the threads start. The atomic counter hands out each index
    // once, so no two threads write the same slot and no lock is needed.
    std::vector<std::optional<QString>> patches(static_cast<size_t>(withContent));
    std::atomic<qsizetype> next = 0;
    const auto readPatches = [&] {
        for (qsizetype i = next++; i < withContent; i = next++)
            patches[static_cast<size_t>(i)] = git.untrackedPatch(batch.readPath, untracked[i]);
    };
    std::vector<std::thread> readers;
    // Counting starts at 1 because the calling thread reads as well. With 60 untracked files
    // withContent is 50, so five threads start and six read; with 2 files one thread starts; with
    // none, no thread does.
    for (int n = 1; n < std::min<qsizetype>(untrackedReaders, withContent); ++n)
        readers.emplace_back(readPatches);
    readPatches();
    // The slots may be read only after the joins. Walking them by index then keeps git's order of
    // paths, whichever reader finished first.
    for (std::thread& reader : readers)
        reader.join();
    for (qsizetype i = 0; i < untracked.size(); ++i) {
        const QString& path = untracked[i];
        if (i < untrackedWithContent) {
            const std::optional<QString>& added = patches[static_cast<size_t>(i)];
            const Result<QList<DiffFile>> parsed =
                added ? BranchDiff::parse(*added, maxLinesPerFile) : Result<QList<DiffFile>>(QList<DiffFile>());
            if (added && !parsed) {
                out.error = parsed.reason();
                return out;
            }
            if (added) {
                for (const DiffFile& file : *parsed)
                    out.files.append(file.with(DiffFile::Status::untracked));
            } else {
                // A file git cannot read is still part of the change.
                DiffFile placeholder;
                placeholder.path = path;
                placeholder.status = DiffFile::Status::untracked;
                placeholder.unreadable = true;
                out.files.append(placeholder);
            }
        } else if (withPlaceholders) {
            // Past the content limit a file is named without its lines: of 60 untracked files the
            // last 10 end up here, and size() still counts each as a file.
            DiffFile placeholder;
            placeholder.path = path;
            placeholder.status = DiffFile::Status::untracked;
            placeholder.truncated = true;
            out.files.append(placeholder);
        } else {
            break;
        }
    }
    return out;
}

} // namespace

BranchDiffStat size(const QList<DiffFile>& files)
{
    BranchDiffStat stat;
    for (const DiffFile& file : files) {
        stat.added += file.added;
        stat.removed += file.removed;
        ++stat.fileCount;
    }
    return stat;
}

Output run(const Input& input, const ReviewGitFacts& git, const ReviewPageRenderer& renderer)
{
    const ReviewTarget& target = input.target;
    const std::optional<QString> mainBranch = git.currentBranch(target.repoPath);
    const ReviewBatchResolver::Choice choice =
        ReviewBatchResolver::choose(target, mainBranch, input.pullRequest, input.watermark, input.wholeBatch);

    Output out;
    out.batch = choice.batch;
    Read shown = read(choice.batch, target.branch, git, true);
    // Returning here leaves loadedSha and both sizes empty, which is how the model knows not to
    // record a read.
    if (shown.error) {
        out.failed = true;
        out.html = renderer.errorPage ? renderer.errorPage(*shown.error) : *shown.error;
        return out;
    }
    out.files = std::move(shown.files);
    // If the whole batch cannot be read either, the empty increment stays and its empty page is
    // drawn, not an error.
    if (out.files.isEmpty() && choice.whole) {
        // Nothing arrived since the last look: the whole batch instead.
        Read whole = read(*choice.whole, target.branch, git, false);
        if (!whole.error) {
            out.files = std::move(whole.files);
            out.batch = *choice.whole;
        }
    } else if (choice.whole) {
        // The increment is shown, so the whole batch is only measured, through numstat, without
        // parsing its patch.
        const Range whole = resolve(*choice.whole, target.branch, git);
        if (whole.diffBase) {
            if (std::optional<BranchDiffStat> stat = git.numstat(choice.whole->readPath, *whole.diffBase, whole.tip)) {
                // The untracked files shown are added on top of numstat's count. If it gives 10
                // files with 200 lines added and the page shows 2 untracked files with 30, the
                // whole batch is 12 files and 230 lines.
                for (const DiffFile& file : out.files) {
                    if (file.status == DiffFile::Status::untracked) {
                        stat->added += file.added;
                        stat->removed += file.removed;
                        ++stat->fileCount;
                    }
                }
                out.wholeBatchSize = *stat;
            }
        }
    }

    if (!target.worktreePath) {
        out.loadedSha = git.revParse(target.repoPath, target.branch);
        // A branch unknown to the repository may still have been read through its remote-tracking
        // name, which resolve() left in the tip.
        if (!out.loadedSha && shown.tip && *shown.tip != target.branch)
            out.loadedSha = git.revParse(target.repoPath, *shown.tip);
    } else {
        out.loadedSha = git.head(out.batch.readPath);
    }
    // Measured after the fallback above, so the size belongs to the batch that is drawn.
    out.batchSize = size(out.files);
    const QString label = out.batch.label();
    if (out.files.isEmpty())
        out.html = renderer.emptyPage ? renderer.emptyPage(label) : QString();
    else
        out.html = renderer.page ? renderer.page(out.files, label, out.batch.readPath, input.layout) : QString();
    return out;
}

} // namespace orlo::ReviewLoad
