/*
 * Draws the pane for choosing a theme and a sidebar row density, and keeps its marks in step with
 * the stores behind it. A click writes to a store and hands the result to the save failure notice;
 * it does not move the mark itself. The store's change signal leads to refresh(), which reads both
 * stores again and sets each row's selection. So a change made elsewhere shows up here in the same
 * way. The rows paint themselves entirely, with a picture function supplied by the pane.
 */
#include "Orlo/UI/Settings/AppearanceSettingsView.h"

#include "Orlo/UI/Chrome/GlassLadder.h"
#include "Orlo/UI/Chrome/SaveFailureNotice.h"
#include "Orlo/UI/Chrome/SpaceAccent.h"
#include "Orlo/UI/Chrome/SymbolImage.h"
#include "Orlo/UI/Settings/SettingsStyle.h"
#include "Orlo/UI/Sidebar/PanelRowLook.h"
#include "Orlo/UI/Theme/OrloTheme.h"
#include "Orlo/UI/Theme/ThemeApplier.h"
#include "Orlo/UI/Theme/ThemeStore.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace orlo {

AppearanceChoiceRow::AppearanceChoiceRow(QString title, QString subtitle,
                                         std::function<void(QPainter&, const QRectF&)> picture, QWidget* parent)
    : QAbstractButton(parent)
    , m_title(std::move(title))
    , m_subtitle(std::move(subtitle))
    , m_picture(std::move(picture))
{
    // The row paints its own title, so this text is not drawn by the button; it keeps the
    // inherited text property in line with the title.
    setText(m_title);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(m_title);
}

void AppearanceChoiceRow::setSelected(bool selected)
{
    // refresh() calls this for each row on every change, so rows whose state stays the same skip
    // the repaint.
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

QSize AppearanceChoiceRow::sizeHint() const
{
    return QSize(320, 52);
}

// Lays the row out by hand from left to right: picture, text, mark. At the hinted size of 320 by
// 52 the picture spans x 10 to 42, the text starts at 54 and the mark at 290.
void AppearanceChoiceRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = palette().color(QPalette::Highlight);
    QColor fill = m_selected ? accent : SettingsStyle::textTint(this, 1);
    // Replaces the colour's own alpha: a faint accent wash when chosen, a fainter text tint when
    // not.
    fill.setAlphaF(m_selected ? 0.08 : 0.03);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(shape, fill);
    const QRectF picture(10, (height() - 32) / 2.0, 32, 32);
    if (m_picture)
        m_picture(painter, picture);
    QFont titleFont = font();
    titleFont.setWeight(QFont::Medium);
    QFont subtitleFont = font();
    subtitleFont.setPointSizeF(subtitleFont.pointSizeF() * 0.85);
    const qreal textLeft = picture.right() + 12;
    // The 40 taken off the right covers the mark's 30 and a gap of 10, so at a width of 320 the
    // text gets 226.
    const QRectF textBox(textLeft, 0, width() - textLeft - 40, height());
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setFont(titleFont);
    if (m_subtitle.isEmpty()) {
        painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft, m_title);
    } else {
        const QFontMetricsF title(titleFont), subtitle(subtitleFont);
        // Title, a gap of 1 and subtitle are centred as one block. With line heights of 17 and 14
        // the total is 32, so in a height of 52 the title starts at 10 and the subtitle at 28.
        const qreal total = title.height() + 1 + subtitle.height();
        const qreal top = (height() - total) / 2;
        painter.drawText(QRectF(textLeft, top, textBox.width(), title.height()), Qt::AlignLeft | Qt::AlignVCenter, m_title);
        painter.setFont(subtitleFont);
        painter.setPen(palette().color(QPalette::PlaceholderText));
        // The painter already has the subtitle font here, so its metrics measure the text in the
        // size it is drawn in. A subtitle that is too long ends in an ellipsis.
        painter.drawText(QRectF(textLeft, top + title.height() + 1, textBox.width(), subtitle.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, painter.fontMetrics().elidedText(m_subtitle, Qt::ElideRight, int(textBox.width())));
    }
    const QRectF mark(width() - 30, (height() - 18) / 2.0, 18, 18);
    if (m_selected) {
        SymbolImage::paint(painter, QStringLiteral("checkmark.circle.fill"), mark, accent);
    } else {
        QColor dim = palette().color(QPalette::PlaceholderText);
        // Scales the alpha the palette colour already has, so a translucent placeholder colour
        // becomes fainter still, not stronger.
        dim.setAlphaF(dim.alphaF() * 0.5);
        SymbolImage::paint(painter, QStringLiteral("circle"), mark, dim);
    }
    // The style draws nothing for this button, so keyboard focus has to be shown here.
    if (hasFocus()) {
        painter.setPen(QPen(accent, 1.5));
        painter.drawPath(shape);
    }
}

namespace {

QString themeTitle(OrloTheme theme)
{
    switch (theme) {
    case OrloTheme::system: return QStringLiteral("System");
    case OrloTheme::dark: return QStringLiteral("Dark");
    case OrloTheme::white: return QStringLiteral("White");
    case OrloTheme::glass: return QStringLiteral("Glass");
    }
    // Reached only for a value outside the four themes; the switch has no default, so a compiler
    // can warn when a new theme is left out.
    return {};
}

// The bar is 4 high with a corner radius of 2, which makes its ends half circles. The tone goes to
// textTint, so the bars follow the widget's palette.
void paintBar(QPainter& painter, const QWidget* widget, qreal x, qreal y, qreal width, double tone)
{
    QPainterPath capsule;
    capsule.addRoundedRect(QRectF(x, y, width, 4), 2, 2);
    painter.fillPath(capsule, SettingsStyle::textTint(widget, tone));
}

} // namespace

AppearanceSettingsView::AppearanceSettingsView(ThemeStore* themes, PanelRowDensityStore* density, GlassGraduationStore* glass,
                                               QWidget* parent)
    : QScrollArea(parent)
    , m_themes(themes)
    , m_density(density)
{
    setObjectName(QStringLiteral("appearanceSettings"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    m_saveFailure = new SaveFailureNotice(this);
    auto* page = new QWidget(this);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);
    // refresh() matches rows to themes by position, so this order must stay the same as the list
    // there.
    for (const OrloTheme theme : {OrloTheme::system, OrloTheme::dark, OrloTheme::white, OrloTheme::glass}) {
        AppearanceChoiceRow* row = nullptr;
        row = new AppearanceChoiceRow(
            themeTitle(theme),
            theme == OrloTheme::system ? QStringLiteral("Follows the desktop's light and dark") : QString(),
            [theme, page](QPainter& painter, const QRectF& box) {
                // Looked up at each paint, so the picture follows the current light or dark
                // appearance without the row being rebuilt.
                if (const std::optional<QImage> icon = ThemeIcon::image(theme, SpaceAccent::current() == Appearance::dark)) {
                    painter.setRenderHint(QPainter::SmoothPixmapTransform);
                    painter.drawImage(box, *icon);
                    return;
                }
                QPainterPath placeholder;
                // Stands in when the theme has no image; the grey is read from the page's palette
                // while painting, so it follows the theme too.
                placeholder.addRoundedRect(box, 7, 7);
                QColor grey = page->palette().color(QPalette::PlaceholderText);
                grey.setAlphaF(0.2);
                painter.fillPath(placeholder, grey);
            },
            page);
        row->setObjectName(QStringLiteral("theme-") + OrloThemes::rawValue(theme));
        // The store is a QPointer, so a click after it has gone does nothing. The report call gets
        // each result, successes included.
        connect(row, &QAbstractButton::clicked, this, [this, theme] {
            if (m_themes)
                m_saveFailure->report(m_themes->setTheme(theme), QStringLiteral("the theme"));
        });
        column->addWidget(row);
        m_themeRows.append(row);
        // The ladder is placed straight after the Glass row, and without a glass store it is not
        // made at all, which leaves m_ladder null.
        if (theme == OrloTheme::glass && glass) {
            m_ladder = new GlassLadder(*glass, page);
            connect(m_ladder, &GlassLadder::written, this,
                    [this](const Status& saved) { m_saveFailure->report(saved, QStringLiteral("the glass level")); });
            auto* holder = new QWidget(page);
            auto* inset = new QVBoxLayout(holder);
            // The left inset of 54 is where the rows' text starts: 10 margin, 32 picture and 12
            // gap.
            inset->setContentsMargins(54, 0, 12, 10);
            inset->addWidget(m_ladder);
            column->addWidget(holder);
            // Remembers the wrapper so that refresh() can hide it whole; hiding the ladder alone
            // would leave the wrapper's margins in the column.
            m_ladder->setProperty("holder", QVariant::fromValue<QObject*>(holder));
        }
    }
    auto* heading = SettingsStyle::secondaryLabel(QStringLiteral("Sidebar rows"), page, 0.95);
    QFont semibold = heading->font();
    semibold.setWeight(QFont::DemiBold);
    heading->setFont(semibold);
    heading->setContentsMargins(0, 12, 0, 0);
    column->addWidget(heading);
    const QList<std::tuple<PanelRowDensity, QString, QString>> densities{
        {PanelRowDensity::collapsed, QStringLiteral("Collapsed"), QStringLiteral("One line: title, worktree, and changes side by side")},
        {PanelRowDensity::expanded, QStringLiteral("Expanded"), QStringLiteral("Two lines: the title gets a line to itself")}};
    for (const auto& [value, title, subtitle] : densities) {
        // A plain copy for the lambdas below, since a structured binding cannot be captured before
        // C++20.
        const PanelRowDensity chosen = value;
        auto* row = new AppearanceChoiceRow(
            title, subtitle,
            [chosen, page](QPainter& painter, const QRectF& box) {
                if (chosen == PanelRowDensity::collapsed) {
                    // One bar centred in the box: it is 4 high, so it starts 2 above the middle.
                    paintBar(painter, page, box.left(), box.center().y() - 2, 30, 0.55);
                } else {
                    // Three bars 7 apart and 4 high, centred together: in a box of 32 they start
                    // at 7, 14 and 21.
                    paintBar(painter, page, box.left(), box.center().y() - 9, 6, 0.55);
                    paintBar(painter, page, box.left(), box.center().y() - 2, 30, 0.35);
                    paintBar(painter, page, box.left(), box.center().y() + 5, 22, 0.2);
                }
            },
            page);
        row->setObjectName(title == QLatin1String("Collapsed") ? QStringLiteral("density-collapsed") : QStringLiteral("density-expanded"));
        connect(row, &QAbstractButton::clicked, this, [this, chosen] {
            if (m_density)
                m_saveFailure->report(m_density->setDensity(chosen), QStringLiteral("the sidebar rows"));
        });
        column->addWidget(row);
        m_densityRows.append(row);
    }
    column->addStretch();
    setWidget(page);
    if (m_themes)
        connect(m_themes, &ThemeStore::themeChanged, this, &AppearanceSettingsView::refresh);
    if (m_density)
        connect(m_density, &PanelRowDensityStore::densityChanged, this, &AppearanceSettingsView::refresh);
    // Sets the first selection and the ladder's visibility, since the signals report only later
    // changes.
    refresh();
}

void AppearanceSettingsView::refresh()
{
    // Without a store the first choice is shown as selected: System here, and Collapsed for the
    // rows below.
    const OrloTheme theme = m_themes ? m_themes->theme() : OrloTheme::system;
    const QList<OrloTheme> order{OrloTheme::system, OrloTheme::dark, OrloTheme::white, OrloTheme::glass};
    for (int i = 0; i < m_themeRows.size(); ++i)
        m_themeRows[i]->setSelected(order[i] == theme);
    // Unpacks the wrapper stored by the constructor; it is shown only while Glass is the chosen
    // theme.
    if (m_ladder)
        qobject_cast<QWidget*>(m_ladder->property("holder").value<QObject*>())->setVisible(theme == OrloTheme::glass);
    const PanelRowDensity density = m_density ? m_density->density() : PanelRowDensity::collapsed;
    // By position again: the constructor adds Collapsed first and Expanded second.
    m_densityRows[0]->setSelected(density == PanelRowDensity::collapsed);
    m_densityRows[1]->setSelected(density == PanelRowDensity::expanded);
}

} // namespace orlo
