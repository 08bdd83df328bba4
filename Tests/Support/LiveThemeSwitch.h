#pragma once

// For tests of a page that must follow a live switch of theme: open while the
// theme switches to Dark and back to White, it looks as one made afresh in
// each theme. Header-only: it uses the application's theme.

#include "Orlo/UI/Theme/ThemeApplier.h"
#include "OrloSessionUI/WebView/DocumentView.h"
#include "OrloShell/Terminal/DesktopAppearance.h"
#include "Support/WebPage.h"

#include <QImage>
#include <QRegion>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <memory>

namespace orlo::test {

// Sets the White theme while it lives, and leaves White and the desktop's own
// appearance behind it.
class LiveThemeSwitch {
public:
    // Makes the page, shown, with what it shows loaded; null when it did not come.
    using Open = std::function<std::unique_ptr<QWidget>()>;
    // The page's documents (web views, drawn apart from the widgets).
    using Documents = std::function<QList<DocumentView*>(QWidget& page)>;

    LiveThemeSwitch() { ThemeApplier::apply(OrloTheme::white, GlassGraduation::tuned, {}, false); }
    ~LiveThemeSwitch()
    {
        ThemeApplier::apply(OrloTheme::white, GlassGraduation::tuned, {}, false);
        DesktopAppearance::instance()->setOverride(std::nullopt);
    }
    LiveThemeSwitch(const LiveThemeSwitch&) = delete;
    LiveThemeSwitch& operator=(const LiveThemeSwitch&) = delete;

    // Switches to Dark, then back to White, with `live` open (made in White);
    // after each switch a page made afresh by `open` is compared with it:
    // their documents' backgrounds, then, with no focus in either, the pages
    // pixel for pixel but where the documents stand. Says what differed;
    // empty when nothing did.
    static QString differences(QWidget& live, const Open& open, const Documents& documents = {})
    {
        for (const OrloTheme theme : {OrloTheme::dark, OrloTheme::white}) {
            const QString named = theme == OrloTheme::dark ? QStringLiteral("Dark") : QStringLiteral("White");
            ThemeApplier::apply(theme, GlassGraduation::tuned, {}, false);
            const std::unique_ptr<QWidget> fresh = open();
            if (!fresh)
                return QStringLiteral("a page made afresh in %1 did not come").arg(named);
            const QList<DocumentView*> liveDocuments = documents ? documents(live) : QList<DocumentView*>();
            const QList<DocumentView*> freshDocuments = documents ? documents(*fresh) : QList<DocumentView*>();
            for (qsizetype i = 0; i < liveDocuments.size() && i < freshDocuments.size(); ++i) {
                QString liveBackground;
                QString freshBackground;
                const bool same = QTest::qWaitFor(
                    [&] {
                        liveBackground = background(liveDocuments.at(i));
                        freshBackground = background(freshDocuments.at(i));
                        return !liveBackground.isEmpty() && liveBackground == freshBackground;
                    },
                    10000);
                if (!same)
                    return QStringLiteral("in %1, a live document's background is \"%2\", a fresh one's \"%3\"")
                        .arg(named, liveBackground, freshBackground);
            }
            // The documents aside (where each stands is left out, the pages
            // laid out as they are), pixel for pixel. No focus frame or caret
            // in either: only one window is active.
            for (QWidget* page : {&live, fresh.get()})
                if (QWidget* focused = page->focusWidget())
                    focused->clearFocus();
            const auto areas = [](QWidget& page, const QList<DocumentView*>& shown) {
                QRegion region;
                for (DocumentView* document : shown)
                    if (document->isVisibleTo(&page))
                        region += QRect(document->mapTo(&page, QPoint(0, 0)), document->size());
                return region;
            };
            qsizetype differing = 0;
            QSize sizes[2];
            const bool alike = QTest::qWaitFor(
                [&] {
                    const QImage a = live.grab().toImage();
                    const QImage b = fresh->grab().toImage();
                    const QRegion aside = areas(live, liveDocuments) + areas(*fresh, freshDocuments);
                    sizes[0] = a.size();
                    sizes[1] = b.size();
                    differing = 0;
                    for (int y = 0; y < std::min(a.height(), b.height()); ++y)
                        for (int x = 0; x < std::min(a.width(), b.width()); ++x)
                            differing += a.pixel(x, y) != b.pixel(x, y) && !aside.contains(QPoint(x, y));
                    return a.size() == b.size() && differing == 0;
                },
                10000);
            // Both kept to look at, when asked for.
            if (const QString folder = qEnvironmentVariable("ORLO_WINDOW_SNAPSHOTS"); !alike && !folder.isEmpty()) {
                live.grab().save(folder + QStringLiteral("/live-") + named + QStringLiteral(".png"));
                fresh->grab().save(folder + QStringLiteral("/fresh-") + named + QStringLiteral(".png"));
            }
            if (!alike)
                return QStringLiteral("in %1, %2 pixels differ from a fresh page's (%3x%4 against %5x%6)")
                    .arg(named)
                    .arg(differing)
                    .arg(sizes[0].width())
                    .arg(sizes[0].height())
                    .arg(sizes[1].width())
                    .arg(sizes[1].height());
        }
        return {};
    }

private:
    static QString background(DocumentView* document)
    {
        return evaluate(pageOf(document), QStringLiteral("getComputedStyle(document.body).backgroundColor")).toString();
    }
};

} // namespace orlo::test
