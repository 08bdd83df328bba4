/*
 * Builds a dialog that lists parked rows with a date and two buttons each, and passes each button
 * press to a callback given at construction. The constructor lays out the fixed parts, then
 * setRows stores the list and rebuild turns it into widgets keyed by row id. A press does not
 * change the list here: a row leaves when setRows is called again without it. Dates go through
 * ICU, with Qt's short format as the fallback at each step that can fail.
 */
#include "Orlo/UI/Home/HomeEarlierRunsSheet.h"

#include "OrloCore/Foundation/OutsideText.h"
#include "OrloCore/Models/ThreadNextHeadline.h"
#include "Orlo/UI/Chrome/ChromeColours.h"
#include "Orlo/UI/Chrome/PlainText.h"
#include "Orlo/UI/Home/HomePalette.h"
#include "Orlo/UI/Home/ToneLabel.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimeZone>
#include <QVBoxLayout>

#include <unicode/udat.h>
#include <unicode/udatpg.h>
#include <unicode/ustring.h>

namespace orlo {

namespace {

} // namespace

// Gives the day of the time in the local zone, written as the locale orders it. English (US) gives
// "Mar 5, 2024", while German puts the day first.
QString HomeEarlierRunsSheet::dateText(const QDateTime& time, const QLocale& locale)
{
    const QByteArray name = locale.name().toUtf8();
    UErrorCode status = U_ZERO_ERROR;
    UDateTimePatternGenerator* generator = udatpg_open(name.constData(), &status);
    if (U_FAILURE(status))
        return locale.toString(time.toLocalTime().date(), QLocale::ShortFormat);
    // A skeleton names the fields wanted, not their order: year, short month, day. The generator
    // turns it into the locale's own pattern.
    static const char16_t skeleton[] = u"yMMMd";
    UChar pattern[64];
    const int32_t length = udatpg_getBestPattern(generator, reinterpret_cast<const UChar*>(skeleton), -1, pattern, 64, &status);
    // Closed before the status is checked, so the failure return below does not leak it. A pattern
    // too long for the 64 units also counts as a failure there.
    udatpg_close(generator);
    if (U_FAILURE(status) || length <= 0)
        return locale.toString(time.toLocalTime().date(), QLocale::ShortFormat);
    // ICU is given the local zone by name so that it picks the same calendar day as the fallbacks,
    // which convert with toLocalTime. Near midnight another zone could give the neighbouring day.
    const QByteArray zone = time.toLocalTime().timeZone().id();
    const QString zoneText = QString::fromUtf8(zone.isEmpty() ? QByteArray("UTC") : zone);
    UDateFormat* format = udat_open(UDAT_PATTERN, UDAT_PATTERN, name.constData(),
                                    reinterpret_cast<const UChar*>(zoneText.utf16()), zoneText.size(), pattern, length, &status);
    if (U_FAILURE(status))
        return locale.toString(time.toLocalTime().date(), QLocale::ShortFormat);
    UChar out[128];
    const int32_t written = udat_format(format, UDate(time.toMSecsSinceEpoch()), out, 128, nullptr, &status);
    udat_close(format);
    if (U_FAILURE(status) || written <= 0)
        return locale.toString(time.toLocalTime().date(), QLocale::ShortFormat);
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(out), written);
}

HomeEarlierRunsSheet::HomeEarlierRunsSheet(const QString& projectName, const QList<ParkedRow>& rows,
                                           std::function<void(const ParkedRow&)> onRestore,
                                           std::function<void(const ParkedRow&)> onDone, QWidget* parent)
    : QDialog(parent)
    , m_onRestore(std::move(onRestore))
    , m_onDone(std::move(onDone))
{
    setObjectName(QStringLiteral("earlierRunsSheet"));
    setWindowTitle(QStringLiteral("Earlier runs"));
    setFixedWidth(520);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    m_title = new QLabel(this);
    m_title->setFont(HomePalette::font(13, QFont::DemiBold));
    column->addWidget(m_title);
    auto* explanation = new ToneLabel(QStringLiteral("An earlier Orlo took these off Next as soon as they were run, whether or "
                                                  "not the run finished them. Put back what is still to do."),
                                      ChromeColours::secondary, this);
    explanation->setWordWrap(true);
    explanation->setFont(HomePalette::font(12));
    column->addWidget(explanation);
    m_list = new QScrollArea(this);
    m_list->setWidgetResizable(true);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setMaximumHeight(420);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* content = new QWidget(m_list);
    m_column = new QVBoxLayout(content);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    m_column->addStretch(1);
    // The content already has its layout here; QScrollArea would not show a widget whose layout
    // was added after this call.
    m_list->setWidget(content);
    column->addWidget(m_list);
    m_empty = new ToneLabel(QStringLiteral("All sorted."), ChromeColours::secondary, this);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setContentsMargins(0, 24, 0, 24);
    column->addWidget(m_empty);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_close = new QPushButton(QStringLiteral("Close"), this);
    m_close->setAutoDefault(false);
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(m_close);
    column->addLayout(buttons);
    // Comes last because it uses the title, list, column and empty label made above.
    setRows(projectName, rows);
}

QString HomeEarlierRunsSheet::titleText() const
{
    return m_title->text();
}

void HomeEarlierRunsSheet::setRows(const QString& projectName, const QList<ParkedRow>& rows)
{
    PlainText::setText(m_title, QStringLiteral("Earlier runs in ") + OutsideText::line(projectName));
    // The title is already set, so a renamed project shows even when the rows are unchanged. List
    // equality includes order, so a mere reordering still rebuilds.
    if (rows == m_rows && m_views.size() == rows.size())
        return;
    m_rows = rows;
    rebuild();
}

// Finds a row's button by its visible text, "Done" or "Restore", so rewording a button changes
// what callers must pass. Null for an unknown id or text.
QPushButton* HomeEarlierRunsSheet::button(const QString& rowId, const QString& text) const
{
    QWidget* view = m_views.value(rowId);
    if (!view)
        return nullptr;
    for (QPushButton* button : view->findChildren<QPushButton*>())
        if (button->text() == text)
            return button;
    return nullptr;
}

void HomeEarlierRunsSheet::rebuild()
{
    QHash<QString, QWidget*> kept;
    for (const ParkedRow& row : m_rows) {
        // Taking the view out of m_views reuses it with its buttons and connections. Whatever is
        // left in m_views after the loop belongs to rows that are gone.
        QWidget* view = m_views.take(row.id);
        if (!view) {
            view = new QWidget(m_list->widget());
            auto* outer = new QVBoxLayout(view);
            outer->setContentsMargins(0, 8, 0, 0);
            outer->setSpacing(8);
            auto* line = new QHBoxLayout;
            line->setSpacing(10);
            auto* texts = new QVBoxLayout;
            texts->setSpacing(2);
            // At most two lines of it show: the bounded line is laid out.
            QLabel* headline = new QLabel(OutsideText::line(ThreadNextHeadline::text(row.title, row.text)), view);
            // Titles are shown literally; with the default format, text that looks like markup
            // would be rendered as rich text.
            headline->setTextFormat(Qt::PlainText);
            headline->setObjectName(QStringLiteral("headline"));
            headline->setWordWrap(true);
            // Room for two lines and 2 pixels to spare: a line spacing of 16 gives 34.
            headline->setMaximumHeight(headline->fontMetrics().lineSpacing() * 2 + 2);
            texts->addWidget(headline);
            auto* date = new ToneLabel(dateText(row.createdAt), ChromeColours::tertiary, view);
            date->setObjectName(QStringLiteral("date"));
            date->setFont(HomePalette::font(11));
            texts->addWidget(date);
            line->addLayout(texts, 1);
            line->addSpacing(8);
            // The buttons outlive this loop and m_rows is replaced by later updates, so the
            // lambdas hold their own copy, not the reference.
            const ParkedRow copy = row;
            auto* done = new QPushButton(QStringLiteral("Done"), view);
            done->setToolTip(QStringLiteral("It was finished. Retire it."));
            // Without this, Return in the dialog could press a row's button and act on that row.
            done->setAutoDefault(false);
            connect(done, &QPushButton::clicked, this, [this, copy] {
                // Calling an empty std::function throws, so a missing callback makes the button do
                // nothing.
                if (m_onDone)
                    m_onDone(copy);
            });
            line->addWidget(done, 0, Qt::AlignTop);
            auto* restore = new QPushButton(QStringLiteral("Restore"), view);
            restore->setToolTip(QStringLiteral("Still to do. Put it back on Next."));
            restore->setAutoDefault(false);
            connect(restore, &QPushButton::clicked, this, [this, copy] {
                if (m_onRestore)
                    m_onRestore(copy);
            });
            line->addWidget(restore, 0, Qt::AlignTop);
            outer->addLayout(line);
            auto* divider = new QFrame(view);
            divider->setFrameShape(QFrame::HLine);
            divider->setFrameShadow(QFrame::Plain);
            divider->setStyleSheet(QStringLiteral("color: rgba(128,128,128,60);"));
            outer->addWidget(divider);
        }
        kept.insert(row.id, view);
    }
    for (QWidget* gone : std::as_const(m_views)) {
        // Hidden at once but deleted later, since a callback may lead back here while the row's
        // own button is still emitting clicked.
        gone->hide();
        gone->deleteLater();
    }
    m_views = kept;
    // Deletes the layout items, including the old stretch, not the widgets they hold. The views
    // stay children of the content and are added again in the new order.
    while (m_column->count() > 0)
        delete m_column->takeAt(0);
    for (const ParkedRow& row : m_rows)
        m_column->addWidget(m_views.value(row.id));
    m_column->addStretch(1);
    m_list->setVisible(!m_rows.isEmpty());
    m_empty->setVisible(m_rows.isEmpty());
    // Allows 52 pixels a row up to the list's maximum height: 3 rows give 156, 8 give 416, and 9
    // would give 468 but stop at 420, after which the list scrolls.
    m_list->setMinimumHeight(std::min(420, int(m_rows.size()) * 52));
    adjustSize();
}

} // namespace orlo
