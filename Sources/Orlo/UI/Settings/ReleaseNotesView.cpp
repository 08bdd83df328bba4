/*
 * Shows a version pill above a scrolling card of release notes whose categories fold, with the
 * buttons below. Each change of folding goes through rebuild, which empties the card, works out
 * the releases again and starts buildBatch; that lays out one batch and queues the next on the
 * event loop until m_built reaches the end of m_releases. A generation number ties each queued
 * batch to the rebuild that started it. The card's layout must exist before the first rebuild, and
 * its trailing stretch before the first release is added.
 */
#include "Orlo/UI/Settings/ReleaseNotesView.h"

#include "Orlo/UI/Chrome/SymbolImage.h"
#include "Orlo/UI/Settings/SettingsStyle.h"

#include <QApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace orlo {

namespace {

// A small painted symbol.
class Symbol : public QWidget {
public:
    Symbol(QString name, int size, QPalette::ColorRole role, QWidget* parent)
        : QWidget(parent), m_name(std::move(name)), m_role(role)
    {
        setFixedSize(size, size);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The colour is looked up by role at each paint, so a palette change shows without a
        // rebuild.
        SymbolImage::paint(painter, m_name, QRectF(rect()), palette().color(m_role));
    }

private:
    QString m_name;
    QPalette::ColorRole m_role;
};

// The version pill: previous → current 🎉.
class Pill : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath capsule;
        // The half-pixel inset keeps the one-pixel outline inside the widget and on whole pixels.
        // A pill 30 high gives a box of 29 and a radius of 14.5, so the ends are half circles.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        capsule.addRoundedRect(box, box.height() / 2, box.height() / 2);
        painter.fillPath(capsule, SettingsStyle::textTint(this, 0.06));
        painter.setPen(QPen(SettingsStyle::textTint(this, 0.08), 1));
        painter.drawPath(capsule);
    }
};

// The control character keeps the two parts apart. Without it, version "1.1" with category "0x"
// and version "1.10" with category "x" would both give "1.10x" and fold together.
QString collapseKey(const QString& version, const QString& category)
{
    return version + QChar(0x1F) + category;
}

} // namespace

QList<ReleaseNote> ReleaseNotesView::bundledNotes()
{
    QFile file(QStringLiteral(":/orlo/releases.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return ReleaseNote::decodeList(file.readAll());
}

// The match is exact and case-sensitive, so "fixes" gets the circle and not the ladybug.
QString ReleaseNotesView::categorySymbol(const QString& name)
{
    if (name == QLatin1String("Features"))
        return QStringLiteral("sparkles");
    if (name == QLatin1String("Improvements"))
        return QStringLiteral("bolt");
    if (name == QLatin1String("Fixes"))
        return QStringLiteral("ladybug");
    if (name == QLatin1String("Breaking"))
        return QStringLiteral("exclamationmark.triangle");
    return QStringLiteral("circle");
}

ReleaseNotesView::ReleaseNotesView(QList<ReleaseNote> notes, QString currentVersion, std::optional<QString> previousVersion,
                                   std::optional<QUrl> changelog, std::function<void(const QUrl&)> openUrl, QWidget* parent)
    : QDialog(parent)
    , m_notes(std::move(notes))
    , m_current(std::move(currentVersion))
    , m_previous(std::move(previousVersion))
    , m_openUrl(std::move(openUrl))
{
    setObjectName(QStringLiteral("releaseNotes"));
    setWindowTitle(QStringLiteral("What's New"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(440, 620);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);

    auto* icon = new QLabel(this);
    icon->setPixmap(QApplication::windowIcon().pixmap(72, 72));
    icon->setContentsMargins(0, 4, 0, 0);
    column->addWidget(icon, 0, Qt::AlignHCenter);

    auto* pill = new Pill(this);
    pill->setObjectName(QStringLiteral("versionPill"));
    auto* pillRow = new QHBoxLayout(pill);
    pillRow->setContentsMargins(14, 7, 14, 7);
    pillRow->setSpacing(6);
    // With "1.2" before and "1.3" now, the pill reads 1.2, arrow, 1.3; without a previous version
    // the arrow is left out as well.
    if (m_previous) {
        pillRow->addWidget(SettingsStyle::secondaryLabel(*m_previous, pill, 1.0));
        pillRow->addWidget(new Symbol(QStringLiteral("arrow.right"), 10, QPalette::PlaceholderText, pill));
    }
    pillRow->addWidget(SettingsStyle::label(m_current, pill, 1.0, true));
    pillRow->addWidget(SettingsStyle::label(QStringLiteral("\U0001F389"), pill));
    column->addWidget(pill, 0, Qt::AlignHCenter);

    auto* scroll = new QScrollArea(this);
    // Lets the card follow the width of the viewport, so long notes wrap instead of running off to
    // the side.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* card = new SettingsStyle::Card(scroll, 0.04, 10);
    // rebuild empties and refills this layout alone; the pill and the buttons outside it last as
    // long as the dialog.
    m_card = new QVBoxLayout(card);
    m_card->setContentsMargins(0, 0, 0, 0);
    m_card->setSpacing(0);
    scroll->setWidget(card);
    column->addWidget(scroll, 1);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("releaseNotesOK"));
    // Enter closes the dialog through this button. The category headers and the link button turn
    // auto-default off so that they do not take over that role when focused.
    ok->setDefault(true);
    ok->setMinimumHeight(30);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    column->addWidget(ok);
    if (changelog) {
        auto* all = SettingsStyle::linkButton(QStringLiteral("View all versions"), this);
        all->setObjectName(QStringLiteral("viewAllVersions"));
        QFont small = all->font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        all->setFont(small);
        connect(all, &QPushButton::clicked, this, [this, page = *changelog] {
            if (m_openUrl)
                m_openUrl(page);
        });
        column->addWidget(all, 0, Qt::AlignHCenter);
    }
    // Comes last because it fills m_card, which is null until the scroll area has been set up.
    rebuild();
}

QList<ReleaseNote> ReleaseNotesView::shown() const
{
    QList<ReleaseNote> result;
    // Keeps the order that spanning returns. If one of three releases has no categories, two
    // remain, and it is this count that decides whether version headers are shown.
    for (const ReleaseNote& note : ReleaseNote::spanning(m_previous, m_current, m_notes)) {
        if (!note.categories.isEmpty())
            result.append(note);
    }
    return result;
}

bool ReleaseNotesView::isFolded(const QString& version, const QString& category) const
{
    return m_collapsed.contains(collapseKey(version, category));
}

void ReleaseNotesView::toggle(const QString& version, const QString& category)
{
    const QString key = collapseKey(version, category);
    // remove returns true if the key was present, so one call both tests and unfolds; otherwise
    // the key is added and the category folds.
    if (!m_collapsed.remove(key))
        m_collapsed.insert(key);
    rebuild();
}

void ReleaseNotesView::rebuild()
{
    // Makes any batch still queued by an earlier rebuild stop at its first check. Otherwise it
    // would go on adding releases to the new card alongside the new batches.
    ++m_generation;
    while (QLayoutItem* item = m_card->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Deletion waits for the event loop because toggle can be running from the click of a
            // header in this very card, and deleting that button now would destroy it in the
            // middle of its signal. Hiding removes it from view at once.
            widget->hide();
            widget->deleteLater();
        }
        // takeAt hands over the layout item, and deleting that does not delete the widget it held.
        delete item;
    }
    m_releases = shown();
    m_built = 0;
    if (m_releases.isEmpty()) {
        QLabel* empty = SettingsStyle::secondaryLabel(emptyText, m_card->parentWidget(), 1.0);
        empty->setObjectName(QStringLiteral("releaseNotesEmpty"));
        empty->setWordWrap(true);
        empty->setContentsMargins(14, 14, 14, 14);
        m_card->addWidget(empty);
        m_card->addStretch();
        return;
    }
    // Must be in place before the first batch, since addRelease inserts at count() - 1 and relies
    // on the last item being the stretch.
    m_card->addStretch();
    buildBatch(m_generation);
}

// With 30 releases and batches of 12, m_built goes to 12, 24 and 30, and the timer is set twice.
// The first call comes straight from rebuild, so the first batch is there before the dialog is
// shown.
void ReleaseNotesView::buildBatch(quint64 generation)
{
    if (generation != m_generation)
        return;
    const int end = std::min<int>(m_built + releasesPerBatch, m_releases.size());
    for (; m_built < end; ++m_built)
        addRelease(m_releases[m_built], m_built == 0, m_releases.size() > 1);
    if (m_built < m_releases.size())
        QTimer::singleShot(0, this, [this, generation] { buildBatch(generation); });
}

void ReleaseNotesView::addRelease(const ReleaseNote& note, bool first, bool several)
{
    QWidget* card = m_card->parentWidget();
    // Everything goes above the trailing stretch.
    const auto add = [this](QWidget* widget) { m_card->insertWidget(m_card->count() - 1, widget); };
    const auto divider = [card, &add] {
        auto* line = new QFrame(card);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        add(line);
    };
    if (!first)
        divider();
    // A lone release gets no version line, so its first category needs no divider above it either.
    // One release with three categories has two dividers; two releases with one category each have
    // three.
    if (several) {
        auto* header = new QWidget(card);
        auto* row = new QHBoxLayout(header);
        row->setContentsMargins(14, 12, 14, 0);
        row->setSpacing(8);
        row->addWidget(SettingsStyle::label(note.version, header, 0.9, true));
        QLabel* date = SettingsStyle::secondaryLabel(note.date, header, 0.85);
        row->addWidget(date);
        row->addStretch();
        add(header);
    }
    for (int c = 0; c < note.categories.size(); ++c) {
        const ReleaseNote::Category& category = note.categories[c];
        if (c > 0 || several)
            divider();
        auto* section = new QWidget(card);
        auto* column = new QVBoxLayout(section);
        column->setContentsMargins(14, 14, 14, 14);
        column->setSpacing(8);
        auto* header = new QPushButton(section);
        header->setObjectName(QStringLiteral("category-") + note.version + QLatin1Char('-') + category.name);
        header->setFlat(true);
        header->setAutoDefault(false);
        header->setCursor(Qt::PointingHandCursor);
        auto* headerRow = new QHBoxLayout(header);
        headerRow->setContentsMargins(0, 0, 0, 0);
        headerRow->setSpacing(7);
        headerRow->addWidget(new Symbol(categorySymbol(category.name), 12, QPalette::PlaceholderText, header));
        headerRow->addWidget(SettingsStyle::label(category.name, header, 1.0, true));
        headerRow->addStretch();
        const bool folded = isFolded(note.version, category.name);
        headerRow->addWidget(new Symbol(folded ? QStringLiteral("chevron.right") : QStringLiteral("chevron.down"), 10,
                                        QPalette::PlaceholderText, header));
        // A push button takes its size hint from its own text and icon, not from the layout placed
        // inside it, so the height is set by hand.
        header->setMinimumHeight(22);
        // Version and name are copied because note refers to an entry of m_releases, which the
        // rebuild started by this click replaces.
        connect(header, &QPushButton::clicked, this,
                [this, version = note.version, name = category.name] { toggle(version, name); });
        column->addWidget(header);
        // The items of a folded category are not created at all; unfolding makes them in the next
        // rebuild.
        if (!folded) {
            for (const QString& item : category.items) {
                auto* line = new QHBoxLayout;
                line->setSpacing(7);
                line->setContentsMargins(3, 0, 0, 0);
                QLabel* bullet = SettingsStyle::secondaryLabel(QStringLiteral("\u2022"), section, 0.95);
                line->addWidget(bullet, 0, Qt::AlignTop);
                QLabel* text = SettingsStyle::label(item, section, 0.95);
                text->setWordWrap(true);
                line->addWidget(text, 1);
                column->addLayout(line);
            }
        }
        add(section);
    }
}

} // namespace orlo
