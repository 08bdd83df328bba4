/*
 * Shows the theme choices beside a painted miniature window and saves a choice the moment it is
 * clicked. A click goes through choose() to the theme store, and for Glass on to the graduation
 * store. The selection on screen is not set by the click: the stores' change signals lead to
 * refresh(), which reads the current values back and hands them to the options, the ladder and the
 * preview. The preview keeps its last inputs and paints from them alone, so a change made
 * elsewhere shows up by the same path.
 */
#include "ThemeStepCard.h"

#include "Orlo/Onboarding/DesktopWallpaper.h"
#include "Orlo/Onboarding/OnboardingFlow.h"
#include "Orlo/Onboarding/OnboardingLook.h"
#include "Orlo/Onboarding/OnboardingPalette.h"
#include "Orlo/UI/Chrome/GlassLadder.h"
#include "Orlo/UI/Chrome/SaveFailureNotice.h"
#include "Orlo/UI/Chrome/SymbolImage.h"
#include "Orlo/UI/Theme/ThemeApplier.h"
#include "Orlo/UI/Theme/ThemeStore.h"
#include "OrloShell/Controller/WorkspaceController.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

namespace orlo {

namespace {

QString themeTitle(OrloTheme theme)
{
    switch (theme) {
    case OrloTheme::system:
        return QStringLiteral("System");
    case OrloTheme::dark:
        return QStringLiteral("Dark");
    case OrloTheme::white:
        return QStringLiteral("White");
    case OrloTheme::glass:
        return QStringLiteral("Glass");
    }
    // Reached by a value that matches none of the cases; the option then has an empty title rather
    // than undefined behaviour.
    return {};
}

QString themeDetail(OrloTheme theme)
{
    switch (theme) {
    case OrloTheme::system:
        return QStringLiteral("Follows your desktop.");
    case OrloTheme::dark:
        return QStringLiteral("Dark, always.");
    case OrloTheme::white:
        return QStringLiteral("Light, always.");
    case OrloTheme::glass:
        return QStringLiteral("Dark, with translucent panels.");
    }
    return {};
}

// Takes its own copy of the colour, so the caller's stays as it was. The opacity is replaced, not
// multiplied: a half-transparent colour given 0.28 comes back at 0.28.
QColor alpha(QColor colour, double a)
{
    colour.setAlphaF(float(a));
    return colour;
}

} // namespace

// Content is resolved from two empty optionals first, so that a paint before the first setInputs()
// has something to draw. The fixed size works out at 340 × 357.
WorkspacePreview::WorkspacePreview(OnboardingLook* look, QWidget* parent)
    : QWidget(parent)
    , m_look(look)
    , m_content(WorkspacePreviewContent::resolve(std::nullopt, std::nullopt))
{
    // Drawn at 400 × 420 and shown at the step's column width.
    setFixedSize(int(400 * scale), int(420 * scale));
    // The miniature is a picture of controls, not controls, so clicks on it go through to the
    // widget underneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    connect(look, &OnboardingLook::changed, this, qOverload<>(&QWidget::update));
    // Until this callback delivers a picture, m_wallpaper is empty and paintEvent() fills the card
    // with the ground colour.
    DesktopWallpaper::whenKnown(this, [this](const std::optional<QImage>& picture) { setWallpaper(picture); });
}

void WorkspacePreview::setWallpaper(std::optional<QImage> picture)
{
    m_wallpaper = std::move(picture);
    update();
}

// Takes the three inputs together so that one repaint sees a matching set. The accessible name is
// renewed as well, because the space's name is otherwise present only as painted text.
void WorkspacePreview::setInputs(const WorkspacePreviewContent& content, GlassGraduation graduation,
                                 const GlassTreatment& treatment)
{
    m_content = content;
    m_graduation = graduation;
    m_treatment = treatment;
    setAccessibleName(QStringLiteral("Preview of Orlo's sidebar showing the %1 Space").arg(content.spaceName));
    update();
}

PanelGlassChrome WorkspacePreview::panelChrome() const
{
    if (const std::optional<PanelGlassChrome> chrome = GlassDerivation::chrome(m_treatment, m_graduation))
        return *chrome;
    // Stands in when the derivation gives no chrome, so paintEvent() can use the band and rim
    // opacities without a check of its own.
    return {0.06, 0.02, 0, 0.14, 0.05};
}

void WorkspacePreview::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // From here on coordinates are in the 400 × 420 design space, not widget pixels; a new element
    // should be placed in those units.
    p.scale(scale, scale);
    // A glass treatment gets light text and dark surfaces even while the welcome itself has a
    // light look, so this can differ from m_look->dark(). The card's own ground and hairline
    // follow the look; what is inside the window follows this value.
    const bool dark = m_look->dark() || !m_treatment.isOpaque();
    const QRectF card(0, 0, 400, 420);
    QPainterPath cardShape;
    // The outline is moved in by half a unit because a 1-unit pen is centred on its path; without
    // that, half of the stroke would fall outside the card.
    cardShape.addRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    // The desktop's picture fills the card; the window covers all but its
    // left, top and bottom.
    if (m_wallpaper) {
        // This clip is for the picture alone and is undone before the border is stroked, which
        // keeps the whole width of the line.
        p.save();
        p.setClipPath(cardShape);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(card, *m_wallpaper);
        p.restore();
    } else {
        p.fillPath(cardShape, OnboardingPalette::ground().resolved(m_look->dark()));
    }
    p.setPen(QPen(OnboardingPalette::hairline().resolved(m_look->dark()), 1));
    p.drawPath(cardShape);
    // Stays set for the drawing below: the window reaches x = 534 (14 + 520) and has to stop at
    // the card's edge.
    p.setClipPath(cardShape);

    // The window: 520 × 380 at (14, 18), running off the card's right edge.
    const QRectF window(14, 18, 520, 380);
    QPainterPath windowShape;
    windowShape.addRoundedRect(window, 14, 14);
    // Eight faint copies are laid over each other, shifted down from 12 units (8 + 8 × 0.5) to
    // 8.5. Each has alpha 12 of 255, since 12.75 is truncated, and where they overlap the alphas
    // build up, so the lower edge fades out instead of ending sharply.
    for (int i = 8; i >= 1; --i) // its shadow, 8 down
        p.fillPath(QPainterPath(windowShape).translated(0, 8 + i * 0.5), QColor(0, 0, 0, int(0.5 * 255 / 10.0)));
    const QColor primary = dark ? QColor(236, 236, 236) : QColor(28, 28, 30);
    const QColor secondary = dark ? QColor(160, 160, 165) : QColor(110, 110, 115);
    const QColor quaternary = dark ? QColor(90, 90, 95) : QColor(200, 200, 205);
    // Glass gets two layers: a translucent dark base that lets the wallpaper through, then the
    // level's tint, white when frosted and black when not. An opaque treatment has no glass value
    // and takes one solid fill.
    if (const GlassTreatment::Glass* glass = m_treatment.glassValue()) {
        p.fillPath(windowShape, QColor(40, 44, 52, 150));
        p.fillPath(windowShape, glass->frost ? QColor::fromRgbF(1, 1, 1, float(glass->tint))
                                             : QColor::fromRgbF(0, 0, 0, float(glass->tint)));
    } else {
        p.fillPath(windowShape, dark ? QColor(30, 30, 32) : QColor(246, 246, 246));
    }
    p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.16f), 1));
    p.drawPath(windowShape);

    // The inset puts the sidebar at x = 20 to 216 and y = 24, and the later parts are placed
    // relative to these two rectangles.
    const QRectF inner = window.adjusted(6, 6, -6, -6);
    const QRectF sidebar(inner.left(), inner.top(), 196, inner.height());
    // Title bar lights and symbols.
    const QColor lights[] = {QColor::fromRgbF(1.0, 0.37, 0.34), QColor::fromRgbF(1.0, 0.74, 0.18),
                             QColor::fromRgbF(0.16, 0.79, 0.25)};
    for (int i = 0; i < 3; ++i) {
        p.setPen(Qt::NoPen);
        p.setBrush(lights[i]);
        p.drawEllipse(QRectF(sidebar.left() + 12 + i * 16, sidebar.top() + 12, 9, 9));
    }
    SymbolImage::paint(p, QStringLiteral("sidebar.left"), QRectF(sidebar.left() + 12 + 230 - 60, sidebar.top() + 10, 13, 13), secondary);
    SymbolImage::paint(p, QStringLiteral("gearshape"), QRectF(sidebar.left() + 12 + 230 - 36, sidebar.top() + 10, 13, 13), secondary);

    // Space header.
    QFont f = font();
    f.setPixelSize(14);
    f.setWeight(QFont::DemiBold);
    p.setFont(f);
    p.setPen(primary);
    const QRectF header(sidebar.left() + 12, sidebar.top() + 34, 172, 20);
    // Cutting the name at 100 units bounds where the chip can start: the header begins at 32, so
    // the chip starts at 140 at the latest, before the house symbol at 192.
    const QString spaceName = QFontMetrics(f).elidedText(m_content.spaceName, Qt::ElideRight, 100);
    p.drawText(header, Qt::AlignLeft | Qt::AlignVCenter, spaceName);
    QFont chip = font();
    chip.setPixelSize(9);
    chip.setWeight(QFont::Medium);
    // Measured from the elided text with the header's font, so the chip sits right after a short
    // name.
    const double chipX = header.left() + QFontMetrics(f).horizontalAdvance(spaceName) + 8;
    const QRectF chipBox(chipX, header.center().y() - 7, QFontMetrics(chip).horizontalAdvance(QStringLiteral("personal")) + 12, 14);
    p.setPen(Qt::NoPen);
    p.setBrush(alpha(OnboardingPalette::accent(), 0.18));
    p.drawRoundedRect(chipBox, 7, 7);
    p.setFont(chip);
    p.setPen(OnboardingPalette::accent());
    p.drawText(chipBox, Qt::AlignCenter, QStringLiteral("personal"));
    SymbolImage::paint(p, QStringLiteral("house"), QRectF(header.right() - 12, header.top() + 4, 12, 12), secondary);

    // Project card.
    const QRectF projectCard(sidebar.left() + 8, header.bottom() + 14, sidebar.width() - 16, 86);
    p.setPen(Qt::NoPen);
    p.setBrush(alpha(quaternary, 0.22 * 2));
    p.drawRoundedRect(projectCard, 10, 10);
    QFont projectFont = font();
    projectFont.setPixelSize(13);
    projectFont.setWeight(QFont::Medium);
    p.setFont(projectFont);
    p.setPen(primary);
    SymbolImage::paint(p, QStringLiteral("chevron.down"), QRectF(projectCard.left() + 12, projectCard.top() + 14, 8, 8), secondary);
    p.drawText(QRectF(projectCard.left() + 26, projectCard.top() + 8, 90, 20), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(projectFont).elidedText(m_content.projectName, Qt::ElideRight, 90));
    // The symbols are laid out from the right, so the first in the list ends up rightmost. The
    // card spans 28 to 208, which gives x = 186, 170 and 154; the project name's box ends at 144
    // and stays clear of them.
    int x = int(projectCard.right()) - 12 - 10;
    for (const char* symbol : {"checkmark.seal", "arrow.triangle.branch", "gearshape"}) {
        SymbolImage::paint(p, QString::fromLatin1(symbol), QRectF(x, projectCard.top() + 13, 10, 10), secondary);
        x -= 16;
    }
    const QRectF newRow(projectCard.left() + 8, projectCard.top() + 38, projectCard.width() - 16, 40);
    p.setPen(Qt::NoPen);
    p.setBrush(alpha(quaternary, 0.55));
    p.drawRoundedRect(newRow, 8, 8);
    QFont small = font();
    small.setPixelSize(10);
    p.setFont(small);
    p.setPen(secondary);
    SymbolImage::paint(p, QStringLiteral("plus"), QRectF(newRow.left() + 10, newRow.center().y() - 5, 10, 10), secondary);
    // This text and the shortcuts below share one row, one aligned left and the other right;
    // neither is elided, so longer wording could make them meet.
    p.drawText(newRow.adjusted(26, 0, -10, 0), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("New"));
    p.drawText(newRow.adjusted(0, 0, -10, 0), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("Agent \u2303O  Panel \u2303P"));

    // Bottom bar.
    const QRectF bottom(sidebar.left(), sidebar.bottom() - 40, sidebar.width(), 40);
    // Resolved with the window's darkness, unlike the card's border, because this line lies on the
    // window's surface.
    p.setPen(QPen(OnboardingPalette::hairline().resolved(dark), 1));
    p.drawLine(bottom.topLeft(), bottom.topRight());
    SymbolImage::paint(p, QStringLiteral("ellipsis"), QRectF(bottom.left() + 14, bottom.center().y() - 6, 12, 12), secondary);
    double bx = bottom.center().x() - 32;
    for (const char* symbol : {"person.crop.circle", "hammer", "briefcase"}) {
        SymbolImage::paint(p, QString::fromLatin1(symbol), QRectF(bx, bottom.center().y() - 6, 12, 12), secondary);
        bx += 26;
    }
    SymbolImage::paint(p, QStringLiteral("plus"), QRectF(bottom.right() - 26, bottom.center().y() - 6, 12, 12), secondary);

    // The agent panel, with its band and rim.
    const PanelGlassChrome chrome = panelChrome();
    // The panel spans 228 to 528, of which the card shows the first 172 units.
    const QRectF panel(sidebar.right() + 12, inner.top(), 300, inner.height());
    QPainterPath panelShape;
    panelShape.addRoundedRect(panel, 14, 14);
    if (m_treatment.isOpaque())
        p.fillPath(panelShape, dark ? QColor(38, 38, 40) : QColor(255, 255, 255));
    else
        p.fillPath(panelShape, QColor::fromRgbF(1, 1, 1, float(0.06 + chrome.cardTint)));
    // setClipPath() replaces the card's clip instead of narrowing it, so the save and restore pair
    // is what brings the card's clip back. In between, the widget's edge cuts the band off at 400,
    // and at y = 24 to 60 the band lies below the card's rounded top corner.
    p.save();
    p.setClipPath(panelShape);
    const QRectF band(panel.left(), panel.top(), panel.width(), 36);
    QLinearGradient bandFill(band.topLeft(), band.bottomLeft());
    bandFill.setColorAt(0, QColor::fromRgbF(1, 1, 1, float(chrome.bandTop)));
    bandFill.setColorAt(1, QColor::fromRgbF(1, 1, 1, float(chrome.bandBottom)));
    p.fillRect(band, bandFill);
    p.restore();
    SymbolImage::paint(p, QStringLiteral("sparkle"), QRectF(band.left() + 12, band.center().y() - 5, 10, 10), OnboardingPalette::accent());
    QFont panelFont = font();
    panelFont.setPixelSize(11);
    panelFont.setWeight(QFont::DemiBold);
    p.setFont(panelFont);
    p.setPen(primary);
    p.drawText(band.adjusted(29, 0, -60, 0), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(panelFont).elidedText(m_content.projectName, Qt::ElideRight, 150));
    const double fractions[] = {0.82, 0.54, 0.68, 0.34, 0.74, 0.46, 0.60};
    double ly = band.bottom() + 14;
    p.setPen(Qt::NoPen);
    p.setBrush(alpha(secondary, 0.28));
    // Bars stand in for lines of text. The first is 226 units wide (276 × 0.82) from x = 240 and
    // runs past the card's edge, while the second, at 149, ends inside it.
    for (double fraction : fractions) {
        p.drawRoundedRect(QRectF(panel.left() + 12, ly, 276 * fraction, 5), 2.5, 2.5);
        ly += 12;
    }
    QLinearGradient rim(panel.topLeft(), panel.bottomLeft());
    rim.setColorAt(0, QColor::fromRgbF(1, 1, 1, float(chrome.rimTop)));
    rim.setColorAt(1, QColor::fromRgbF(1, 1, 1, float(chrome.rimBottom)));
    p.setBrush(Qt::NoBrush);
    // A pen can carry a gradient only through a brush; this one fades the rim from its top opacity
    // to its bottom one.
    p.setPen(QPen(QBrush(rim), 1));
    p.drawPath(panelShape);
}

ThemeOption::ThemeOption(OrloTheme theme, OnboardingLook* look, QWidget* parent)
    : QAbstractButton(parent)
    , m_theme(theme)
    , m_look(look)
{
    // paintEvent() draws themeTitle() itself and does not read this text.
    setText(themeTitle(theme));
    setAccessibleName(themeTitle(theme));
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(52);
    connect(look, &OnboardingLook::changed, this, qOverload<>(&QWidget::update));
}

// Selection is a flag of its own, not the button's checked state, so a click alone does not move
// it; ThemeStepCard::refresh() does. Since refresh() calls this on all options after each change,
// the early return limits repainting to the ones that differ.
void ThemeOption::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

void ThemeOption::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const bool dark = m_look->dark();
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, 10, 10);
    if (m_selected)
        p.fillPath(shape, OnboardingPalette::field().resolved(dark));
    p.setPen(QPen(m_selected ? alpha(OnboardingPalette::accent(), 0.55) : OnboardingPalette::hairline().resolved(dark), 1));
    p.drawPath(shape);

    const QRectF swatch(14, (height() - 26) / 2.0, 26, 26);
    QPainterPath swatchShape;
    swatchShape.addRoundedRect(swatch, 6, 6);
    // With no icon for this theme, the swatch is filled with the field colour, so the text column
    // keeps its place.
    if (const std::optional<QImage> icon = ThemeIcon::image(m_theme, dark)) {
        p.save();
        p.setClipPath(swatchShape);
        p.drawImage(swatch, *icon);
        p.restore();
    } else {
        p.fillPath(swatchShape, OnboardingPalette::field().resolved(dark));
    }
    QFont titleFont = font();
    titleFont.setPixelSize(14);
    titleFont.setWeight(QFont::Medium);
    QFont detailFont = font();
    detailFont.setPixelSize(12);
    // The text starts at 52 (14 + 26 + 12). The 40 taken off the width keeps room for the check:
    // in a 400-wide option the text ends at 360 and the check begins at 374.
    const double x = swatch.right() + 12;
    p.setFont(titleFont);
    p.setPen(OnboardingPalette::title().resolved(dark));
    p.drawText(QRectF(x, 8, width() - x - 40, 18), Qt::AlignLeft | Qt::AlignVCenter, themeTitle(m_theme));
    p.setFont(detailFont);
    p.setPen(OnboardingPalette::faint().resolved(dark));
    p.drawText(QRectF(x, 27, width() - x - 40, 16), Qt::AlignLeft | Qt::AlignVCenter, themeDetail(m_theme));
    if (m_selected)
        SymbolImage::paint(p, QStringLiteral("checkmark"), QRectF(width() - 14 - 12, height() / 2.0 - 6, 12, 12),
                           OnboardingPalette::accent());
}

ThemeStepCard::ThemeStepCard(OnboardingFlow* flow, ThemeStore* store, WorkspaceController* workspace,
                             GlassGraduationStore* graduation, OnboardingLook* look, QWidget* parent)
    : QWidget(parent)
    , m_flow(flow)
    , m_store(store)
    , m_workspace(workspace)
    , m_graduation(graduation)
{
    m_preview = new WorkspacePreview(look, this);
    auto* aside = new QWidget(this);
    auto* list = new QVBoxLayout(aside);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(8);
    // Glass has to be in this list, because its pass creates m_ladder and refresh() uses that
    // pointer without a check.
    for (OrloTheme theme : OrloThemes::all()) {
        auto* option = new ThemeOption(theme, look, aside);
        connect(option, &QAbstractButton::clicked, this, [this, theme] { choose(theme); });
        m_options.append(option);
        list->addWidget(option);
        if (theme == OrloTheme::glass) {
            // The holder gives the ladder its indent and is what refresh() hides, so the margins
            // disappear together with the ladder.
            auto* ladderHolder = new QWidget(aside);
            auto* inset = new QVBoxLayout(ladderHolder);
            inset->setContentsMargins(14, 0, 14, 10);
            m_ladder = new GlassLadder(*graduation, ladderHolder);
            // m_saveFailure is still null at this point. The lambda reads it when the signal
            // fires, so no write may be reported before the constructor has made the notice.
            connect(m_ladder, &GlassLadder::written, this,
                    [this](const Status& saved) { m_saveFailure->report(saved, QStringLiteral("the glass level")); });
            inset->addWidget(m_ladder);
            list->addWidget(ladderHolder);
        }
    }
    // Both button callbacks hold a guarded pointer and do nothing once the flow has been
    // destroyed.
    QPointer<OnboardingFlow> weakFlow = flow;
    OnboardingStepAction next{QStringLiteral("Next"), true, [weakFlow] {
                                  if (weakFlow)
                                      weakFlow->advance();
                              }};
    m_layout = new OnboardingStepLayout(int(OnboardingStep::theme), m_preview, aside, next, std::nullopt, [weakFlow] {
        if (weakFlow)
            weakFlow->back();
    }, look, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_layout);
    m_saveFailure = new SaveFailureNotice(this);
    connect(store, &ThemeStore::themeChanged, this, &ThemeStepCard::refresh);
    connect(graduation, &GlassGraduationStore::graduationChanged, this, &ThemeStepCard::refresh);
    connect(workspace, &WorkspaceController::workspaceChanged, this, &ThemeStepCard::refresh);
    // Comes last because it touches the options, the ladder and the preview, which all have to
    // exist by then.
    refresh();
}

// Glass is chosen with the most transparent level, every time.
void ThemeStepCard::choose(OrloTheme theme)
{
    // The level is written only after the theme was saved. If the theme fails, the level is left
    // alone and that failure is reported; if the level fails, the theme has already been saved and
    // the level's failure is reported instead.
    Status saved = m_store->setTheme(theme);
    if (theme == OrloTheme::glass && saved)
        saved = m_graduation->setGraduation(GlassGraduation::crazy);
    m_saveFailure->report(saved, QStringLiteral("the theme"));
}

// Reads the current state instead of taking it from a signal, so all three change signals can
// share it and running it twice does no harm.
void ThemeStepCard::refresh()
{
    const OrloTheme theme = m_store->theme();
    // as_const keeps the loop from detaching the list, which would copy it if it were shared.
    for (ThemeOption* option : std::as_const(m_options))
        option->setSelected(option->theme() == theme);
    m_ladder->parentWidget()->setVisible(theme == OrloTheme::glass);
    const GlassGraduation level = m_graduation->graduation();
    // Without a flow there is no committed space to name, so an empty id is passed on.
    m_preview->setInputs(previewContent(*m_workspace, m_flow ? m_flow->committedSpaceId : std::nullopt), level,
                         GlassDerivation::treatment(theme == OrloTheme::glass, level));
}

} // namespace orlo
