// The views that lay out titles from outside, given hostile titles: a
// megabyte, a letter under 100,000 accents and a right-to-left override. For
// each view and title: the main thread's longest turn from making the view
// through its showing, first paints and a second of events, and a repaint.
// Each view is first made once with a plain title, whose figure is shown
// apart: what a view's first making costs once is not its title's.
//
//   orlo-bench-outside-text [--rounds 3] [--view "hand-off toast"]

#include "Orlo/Handoff/HandoffToast.h"
#include "Orlo/UI/Agents/DeriveNextSheet.h"
#include "Orlo/UI/Frame/PanelHeader.h"
#include "Orlo/UI/Home/HomeEarlierRunsSheet.h"
#include "Orlo/UI/Home/HomeView.h"
#include "Orlo/UI/Memory/MemoryCardPopoverView.h"
#include "Orlo/UI/Memory/TranscriptViewerPanel.h"
#include "Orlo/UI/Sidebar/PaperCard.h"
#include "Orlo/UI/Sidebar/PanelRow.h"
#include "OrloCore/Layout/HistoryRow.h"
#include "OrloShell/Companions/DeriveNextModel.h"
#include "Support/HostileTitles.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>
#include <functional>

using namespace orlo;

namespace {

using Build = std::function<QWidget*(QWidget* host, const QString& title)>;

struct View {
    const char* name;
    Build build;
};

// The longest stretch between two runs of a zero-interval timer while events
// are processed for ms, and the time `work` itself took (one turn).
double longestTurn(const std::function<void()>& work, int ms)
{
    QElapsedTimer clock;
    clock.start();
    work();
    double longest = clock.nsecsElapsed() / 1e6;
    qint64 last = clock.nsecsElapsed();
    QTimer tick;
    tick.setInterval(0);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, double(now - last) / 1e6);
        last = now;
    });
    tick.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return longest;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const qsizetype roundsAt = args.indexOf(QStringLiteral("--rounds"));
    const int rounds = roundsAt >= 0 ? args.value(roundsAt + 1).toInt() : 3;
    const qsizetype viewAt = args.indexOf(QStringLiteral("--view"));
    const QString only = viewAt >= 0 ? args.value(viewAt + 1) : QString();

    const QList<std::pair<const char*, QString>> titles{
        {"1 MB", test::HostileTitles::megabyte()},
        {"e + 100,000 U+0301", test::HostileTitles::stackedAccents()},
        {"ctx U+202E gnp.exe U+202C", test::HostileTitles::overridden()},
    };
    static DeriveNextModel model;
    const QList<View> views{
        {"earlier runs sheet", [](QWidget* host, const QString& title) -> QWidget* {
             ParkedRow row;
             row.id = QStringLiteral("q1");
             row.text = title;
             row.title = title;
             row.createdAt = QDateTime::currentDateTimeUtc();
             return new HomeEarlierRunsSheet(title, {row}, {}, {}, host);
         }},
        {"home page (block and Next card)", [](QWidget* host, const QString& title) -> QWidget* {
             auto* page = new HomeView({}, {}, nullptr, host);
             ProjectBlock block;
             block.projectId = QStringLiteral("p1");
             block.name = title;
             block.path = QStringLiteral("/p1");
             ParkedRow parked;
             parked.id = QStringLiteral("q1");
             parked.title = title;
             parked.text = title;
             parked.createdAt = QDateTime::currentDateTimeUtc();
             block.next.append(BlockRow{parked});
             HomeView::Space space;
             space.name = QStringLiteral("Work");
             space.projects.append({QStringLiteral("p1"), {}});
             page->setContent({block}, space, QColor(Qt::darkCyan), {AgentID::claudeCode});
             page->resize(800, 600);
             return page;
         }},
        {"add to Next sheet", [](QWidget* host, const QString& title) -> QWidget* {
             model.present({DeriveNextSuggestion::Kind::mainThread, title, QStringLiteral("known")});
             return new DeriveNextSheet(&model, {DeriveNextProvenance::Proposed{QStringLiteral("Claude Code")}}, true, host);
         }},
        {"panel header", [](QWidget* host, const QString& title) -> QWidget* {
             auto* header = new PanelHeader(FrameServices{}, host);
             PanelHeaderModel m;
             m.title = title;
             m.location = title;
             header->setModel(m);
             return header;
         }},
        {"sidebar panel row", [](QWidget* host, const QString& title) -> QWidget* {
             auto* row = new PanelRow(nullptr, host);
             PanelRowInputs inputs;
             inputs.panel.id = QStringLiteral("p1");
             inputs.panel.kind = PanelKind::shell;
             inputs.panel.customTitle = title;
             inputs.isSelected = true;
             inputs.density = PanelRowDensity::expanded;
             row->setInputs(inputs);
             row->resize(260, 60);
             return row;
         }},
        {"paper card", [](QWidget* host, const QString& title) -> QWidget* {
             PaperCardFace::Content content;
             content.title = title;
             content.excerpt = title;
             return new PaperCardFace(content, QSize(300, 60), {}, host);
         }},
        {"memory card popover", [](QWidget* host, const QString& title) -> QWidget* {
             MemoryCardPopoverView::Content content;
             content.author = QStringLiteral("agent");
             content.createdAt = QDateTime::currentDateTimeUtc();
             content.fallbackObjective = title;
             return new MemoryCardPopoverView(content, {}, {}, host);
         }},
        {"hand-off toast", [](QWidget* host, const QString& title) -> QWidget* {
             return new HandoffToast(title, HandoffToast::Kept{HandoffCloseCoordinator::Saved{title, title}}, host);
         }},
        {"transcript viewer", [](QWidget* host, const QString& title) -> QWidget* {
             HistoryRow row;
             row.sessionId = QStringLiteral("s1");
             row.title = title;
             TranscriptViewerPanel::Actions actions;
             actions.chatView = [](const QString&, QWidget* parent) { return new QWidget(parent); };
             return new TranscriptViewerPanel(row, nullptr, actions, host);
         }},
    };

    std::printf("longest main-thread turn, worst of %d rounds (making, showing and a second of events; then a repaint)\n", rounds);
    for (const View& view : views) {
        if (!only.isEmpty() && only != QLatin1String(view.name))
            continue;
        // What a view's first making costs once whatever its title (the web
        // engine's start, a locale's date patterns, fonts) is told apart: it
        // is made once with a plain title first.
        {
            QWidget host;
            host.resize(900, 600);
            const double first = longestTurn([&] {
                view.build(&host, QStringLiteral("Fix the build"))->show();
                host.show();
            }, 1000);
            std::printf("  %-34s %-28s %8.1f ms\n", view.name, "(first making, plain title)", first);
        }
        for (const auto& [titleName, title] : titles) {
            double worst = 0, repaint = 0;
            for (int round = 0; round < rounds; ++round) {
                QWidget host;
                host.resize(900, 600);
                QWidget* made = nullptr;
                worst = std::max(worst, longestTurn([&] {
                    made = view.build(&host, title);
                    made->show();
                    host.show();
                }, 1000));
                QElapsedTimer clock;
                clock.start();
                host.repaint();
                if (made->isWindow())
                    made->repaint();
                repaint = std::max(repaint, clock.nsecsElapsed() / 1e6);
            }
            std::printf("  %-34s %-28s %8.1f ms   repaint %7.1f ms\n", view.name, titleName, worst, repaint);
        }
    }
    return 0;
}
