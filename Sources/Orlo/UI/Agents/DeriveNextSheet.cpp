/*
 * Shows the outcome of a pass that proposes next steps and hands the text the user settles on to
 * the sheet's owner through signals. The model is the single source of state: its change signal
 * leads to follow(), which shows one of three blocks (progress, failure or proposals) and rebuilds
 * the proposal rows when the proposals differ. A click on a row goes through choose() to load(),
 * which fills the title and content fields. Each field is remembered both as loaded in full and as
 * displayed in bounded form, so that text left unedited is handed on whole. The rows and the
 * stored proposals share their indexes, so they have to be replaced together.
 */
#include "Orlo/UI/Agents/DeriveNextSheet.h"

#include "Orlo/UI/Chrome/ChromeColours.h"
#include "Orlo/UI/Chrome/PaletteTone.h"
#include "OrloCore/Foundation/OutsideText.h"
#include "OrloCore/Foundation/Text.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace orlo {

namespace {

QFont sized(const QFont& base, qreal points, QFont::Weight weight = QFont::Normal)
{
    QFont font = base;
    font.setPointSizeF(points);
    font.setWeight(weight);
    return font;
}

// The colour is derived from the palette through PaletteTone rather than set once, because a fixed
// colour would not suit the palette after a theme switch.
QLabel* caption(const QString& text, QWidget* parent, QFont::Weight weight = QFont::DemiBold)
{
    auto* label = new QLabel(text, parent);
    label->setFont(sized(parent->font(), 10, weight));
    PaletteTone::follow(label, QPalette::WindowText, [](const QPalette& p) { return ChromeColours::secondary(p); });
    return label;
}

// A small spinning arc.
class Spinner : public QWidget {
public:
    explicit Spinner(QWidget* parent) : QWidget(parent)
    {
        setFixedSize(14, 14);
        m_timer.setInterval(60);
        // Each tick turns the arc by 30 degrees, so twelve ticks of 60 ms make a full turn in
        // about 720 ms. The modulo keeps the angle within 0 to 330.
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            m_angle = (m_angle + 30) % 360;
            update();
        });
    }

protected:
    // The timer runs only while the widget is shown, so a hidden progress block causes no wakeups
    // or repaints.
    void showEvent(QShowEvent*) override { m_timer.start(); }
    void hideEvent(QHideEvent*) override { m_timer.stop(); }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(ChromeColours::secondary(palette()), 1.8, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise. Negating the growing
        // angle therefore makes the arc turn clockwise, and the span of 270 leaves a quarter open
        // so that the turning can be seen. The inset of 2 keeps the 1.8 wide pen inside the
        // widget.
        painter.drawArc(QRectF(rect()).adjusted(2, 2, -2, -2), -m_angle * 16, 270 * 16);
    }

private:
    QTimer m_timer;
    int m_angle = 0;
};

// One proposal of the list: its kind in small capitals and its text on at
// most two lines, outlined, filled with the accent while it is loaded.
class ProposalRow : public QAbstractButton {
public:
    ProposalRow(const DeriveNextSuggestion& suggestion, QWidget* parent) : QAbstractButton(parent), m_suggestion(suggestion)
    {
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The button's text is the bounded one-line form, and it is what paintEvent() lays out;
        // the whole text stays in m_suggestion.
        setText(OutsideText::line(suggestion.text));
    }
    void setSelected(bool selected)
    {
        m_selected = selected;
        update();
    }
    bool isSelected() const { return m_selected; }
    QSize sizeHint() const override
    {
        const QFontMetrics kind(sized(font(), 9, QFont::DemiBold));
        const QFontMetrics body(font());
        // Room for two lines of text is reserved even when the text needs one, so rows have equal
        // heights in the same font. The numbers mirror paintEvent(): a margin of 10 above and
        // below, and a gap of 4 under the kind. Change both together or the text is cut. follow()
        // also adds up these heights to size the list.
        return {300, 10 + kind.height() + 4 + 2 * body.lineSpacing() + 10};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPalette& p = palette();
        const QColor accent = p.color(QPalette::Highlight);
        QPainterPath shape;
        // The half-pixel inset puts the 1 wide outline on pixel centres; on the bare rectangle
        // half of the stroke would fall outside the widget and be clipped.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        if (m_selected) {
            painter.fillPath(shape, ChromeColours::withAlpha(accent, 0.14));
            painter.setPen(QPen(ChromeColours::withAlpha(accent, 0.5), 1));
        } else {
            painter.setPen(QPen(ChromeColours::withAlpha(ChromeColours::secondary(p), 0.25), 1));
        }
        painter.drawPath(shape);
        const QRectF inner = QRectF(rect()).adjusted(10, 10, -10, -10);
        const QFont kindFont = sized(font(), 9, QFont::DemiBold);
        painter.setFont(kindFont);
        painter.setPen(ChromeColours::secondary(p));
        const QString kind = m_suggestion.kind == DeriveNextSuggestion::Kind::mainThread ? QStringLiteral("MAIN THREAD")
                                                                                         : QStringLiteral("TANGENT");
        painter.drawText(inner, Qt::AlignLeft | Qt::AlignTop, kind);
        const qreal top = inner.top() + QFontMetricsF(kindFont).height() + 4;
        painter.setFont(font());
        painter.setPen(ChromeColours::primary(p));
        const QFontMetricsF metrics(font());
        const QRectF textBox(inner.left(), top, inner.width(), 2 * metrics.lineSpacing());
        // Two lines at most: the second ends with an ellipsis when cut.
        QString first;
        QString second;
        // The split is worked out on each paint because it depends on the current width and font.
        splitLine(metrics, text(), textBox.width(), first, second);
        painter.drawText(QRectF(textBox.left(), textBox.top(), textBox.width(), metrics.lineSpacing()),
                         Qt::AlignLeft | Qt::AlignTop, first);
        if (!second.isEmpty())
            painter.drawText(QRectF(textBox.left(), textBox.top() + metrics.lineSpacing(), textBox.width(),
                                    metrics.lineSpacing()),
                             Qt::AlignLeft | Qt::AlignTop, metrics.elidedText(second, Qt::ElideRight, textBox.width()));
    }

private:
    // The first line that fits (broken at a space where one is), and the rest.
    static void splitLine(const QFontMetricsF& metrics, const QString& text, qreal width, QString& first,
                                 QString& rest)
    {
        if (metrics.horizontalAdvance(text) <= width) {
            first = text;
            rest.clear();
            return;
        }
        // At least one character is taken, even when the width is too small for it, so the first
        // line isn't left empty. The loop then grows the cut while one more character still fits.
        qsizetype cut = 1;
        while (cut < text.size() && metrics.horizontalAdvance(text.left(cut + 1)) <= width)
            ++cut;
        // The search starts at the cut itself, so a word that ends exactly at the limit stays
        // whole. With "alpha beta" and room for five characters, the cut is 5, the space is found
        // at 5, and the lines become "alpha" and "beta".
        const qsizetype space = text.lastIndexOf(QLatin1Char(' '), cut);
        // Without a space the result is -1 and the word is broken at the cut. A space at 0 is
        // passed over too, since breaking there would leave the first line empty.
        if (space > 0)
            cut = space;
        first = text.left(cut);
        // Trimming drops the space at the break, which would otherwise indent the second line.
        rest = text.mid(cut).trimmed();
    }

    DeriveNextSuggestion m_suggestion;
    bool m_selected = false;
};

} // namespace

// Builds all three blocks up front and leaves it to follow() to choose which is visible. The
// provenance decides the heading and whether Retry is offered; offersRun decides whether "Run it"
// is shown and which button Enter presses.
DeriveNextSheet::DeriveNextSheet(DeriveNextModel* model, DeriveNextProvenance provenance, bool offersRun, QWidget* parent)
    : QDialog(parent)
    , m_model(model)
    , m_provenance(std::move(provenance))
    , m_offersRun(offersRun)
{
    setWindowModality(Qt::WindowModal);
    setFixedWidth(680);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);

    m_heading = new QLabel(m_provenance.isDerived() ? QStringLiteral("Derive Next") : QStringLiteral("Add to Next"), this);
    m_heading->setFont(sized(font(), 17, QFont::DemiBold));
    setWindowTitle(m_heading->text());
    auto* top = new QVBoxLayout;
    top->setSpacing(4);
    top->addWidget(m_heading);
    m_subtitle = caption(m_provenance.subtitle(), this, QFont::Normal);
    m_subtitle->setWordWrap(true);
    top->addWidget(m_subtitle);
    column->addLayout(top);

    // Running (or idle, before the owner started anything).
    m_progress = new QWidget(this);
    auto* progressRow = new QHBoxLayout(m_progress);
    progressRow->setContentsMargins(0, 0, 0, 0);
    progressRow->setSpacing(8);
    progressRow->addWidget(new Spinner(m_progress));
    m_status = new QLabel(QStringLiteral("Reading the recent conversation\u2026"), m_progress);
    PaletteTone::follow(m_status, QPalette::WindowText, [](const QPalette& p) { return ChromeColours::secondary(p); });
    progressRow->addWidget(m_status, 1);
    column->addWidget(m_progress);

    // Failed.
    m_failure = new QWidget(this);
    auto* failureColumn = new QVBoxLayout(m_failure);
    failureColumn->setContentsMargins(0, 0, 0, 0);
    failureColumn->setSpacing(12);
    m_failureText = new QLabel(m_failure);
    m_failureText->setWordWrap(true);
    // A label guesses the format of its text by default; plain text keeps a message that contains
    // markup characters from being rendered as rich text.
    m_failureText->setTextFormat(Qt::PlainText);
    PaletteTone::follow(m_failureText, QPalette::WindowText, [](const QPalette& p) { return ChromeColours::secondary(p); });
    failureColumn->addWidget(m_failureText);
    auto* failureButtons = new QHBoxLayout;
    m_failedDiscard = new QPushButton(QStringLiteral("Discard"), m_failure);
    failureButtons->addWidget(m_failedDiscard);
    failureButtons->addStretch(1);
    m_retry = new QPushButton(QStringLiteral("Retry"), m_failure);
    m_retry->setDefault(true);
    m_retry->setVisible(m_provenance.isDerived());
    failureButtons->addWidget(m_retry);
    failureColumn->addLayout(failureButtons);
    column->addWidget(m_failure);

    // Ready.
    m_ready = new QWidget(this);
    auto* readyColumn = new QVBoxLayout(m_ready);
    readyColumn->setContentsMargins(0, 0, 0, 0);
    readyColumn->setSpacing(16);
    auto* listBlock = new QVBoxLayout;
    listBlock->setSpacing(6);
    m_listHeading = caption(QStringLiteral("Proposed instructions"), m_ready);
    listBlock->addWidget(m_listHeading);
    m_list = new QScrollArea(m_ready);
    m_list->setWidgetResizable(true);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_list->setMaximumHeight(160);
    auto* listContent = new QWidget(m_list);
    m_listColumn = new QVBoxLayout(listContent);
    m_listColumn->setContentsMargins(0, 0, 0, 0);
    m_listColumn->setSpacing(8);
    m_list->setWidget(listContent);
    listBlock->addWidget(m_list);
    readyColumn->addLayout(listBlock);
    auto* editor = new QVBoxLayout;
    editor->setSpacing(6);
    editor->addWidget(caption(QStringLiteral("The thing to do"), m_ready));
    m_title = new QLineEdit(m_ready);
    m_title->setPlaceholderText(QStringLiteral("What should happen next"));
    editor->addWidget(m_title);
    editor->addSpacing(4);
    editor->addWidget(caption(QStringLiteral("What is known about it"), m_ready));
    m_content = new QPlainTextEdit(m_ready);
    m_content->setFixedHeight(150);
    // The greys are half-transparent, so the same style works on a light and on a dark background
    // without following the palette.
    m_content->setStyleSheet(QStringLiteral("QPlainTextEdit { border: 1px solid rgba(128,128,128,0.35); border-radius: 6px;"
                                            " background: rgba(128,128,128,0.08); padding: 6px; }"));
    editor->addWidget(m_content);
    readyColumn->addLayout(editor);
    m_error = new QLabel(m_ready);
    m_error->setWordWrap(true);
    QPalette red = m_error->palette();
    red.setColor(QPalette::WindowText, ChromeColours::red());
    m_error->setPalette(red);
    m_error->hide();
    readyColumn->addWidget(m_error);
    auto* buttons = new QHBoxLayout;
    m_discard = new QPushButton(QStringLiteral("Discard"), m_ready);
    buttons->addWidget(m_discard);
    buttons->addStretch(1);
    m_add = new QPushButton(QStringLiteral("Add as Next"), m_ready);
    buttons->addWidget(m_add);
    m_run = new QPushButton(QStringLiteral("Run it"), m_ready);
    buttons->addWidget(m_run);
    m_run->setVisible(m_offersRun);
    (m_offersRun ? m_run : m_add)->setDefault(true);
    readyColumn->addLayout(buttons);
    column->addWidget(m_ready);
    column->addStretch(1);

    // Evaluated at the click, not here, so the signals carry the title as it stands then. It goes
    // through titleText(), which means an unedited title is trimmed from its full form and not
    // from the shortened one in the field.
    const auto trimmedTitle = [this] { return text::trimmedWhitespaceAndNewlines(titleText()); };
    connect(m_retry, &QPushButton::clicked, this, &DeriveNextSheet::retry);
    connect(m_failedDiscard, &QPushButton::clicked, this, &DeriveNextSheet::discard);
    connect(m_discard, &QPushButton::clicked, this, &DeriveNextSheet::discard);
    // The sheet stays open after emitting. The owner either releases it or reports a refusal
    // through setError().
    connect(m_add, &QPushButton::clicked, this,
            [this, trimmedTitle] { emit addAsNext(trimmedTitle(), contentText()); });
    connect(m_run, &QPushButton::clicked, this, [this, trimmedTitle] { emit run(trimmedTitle(), contentText()); });
    connect(m_title, &QLineEdit::textChanged, this, &DeriveNextSheet::updateButtons);
    if (m_model)
        connect(m_model, &DeriveNextModel::stateChanged, this, &DeriveNextSheet::follow);
    // The model may have reached its state before the sheet was made, in which case no signal
    // would come, so the present state is read once here.
    follow();
}

void DeriveNextSheet::follow()
{
    // The state is held in a local copy because the pointers taken from it below must stay valid
    // through the whole method. A model that is gone counts as idle, which shows the progress
    // block.
    const DeriveNextModel::State state = m_model ? m_model->state() : DeriveNextModel::State{DeriveNextModel::Idle{}};
    const auto* failed = std::get_if<DeriveNextModel::Failed>(&state);
    const auto* ready = std::get_if<DeriveNextModel::Ready>(&state);
    m_progress->setVisible(!failed && !ready);
    m_failure->setVisible(failed);
    m_ready->setVisible(ready);
    if (failed)
        m_failureText->setText(failed->message);
    // The editor is reloaded only when the proposals differ. A repeated signal with the same ones
    // would otherwise overwrite what the user has typed.
    if (ready && ready->suggestions != m_suggestions) {
        m_suggestions = ready->suggestions;
        m_selected.reset();
        // Deleting a row also takes it out of the layout and ends its click connection, so no old
        // index can reach choose().
        qDeleteAll(m_rows);
        m_rows.clear();
        // A single proposal goes straight into the editor; a list would offer nothing to choose
        // from. m_rows then stays empty.
        const bool many = m_suggestions.size() >= 2;
        m_listHeading->setVisible(many);
        m_list->setVisible(many);
        if (many) {
            for (int i = 0; i < m_suggestions.size(); ++i) {
                auto* row = new ProposalRow(m_suggestions[i], m_list->widget());
                connect(row, &QAbstractButton::clicked, this, [this, i] { choose(i); });
                m_listColumn->addWidget(row);
                m_rows.append(row);
            }
            // As tall as the rows, up to 160 points; more scroll. The rows
            // are measured themselves: until the sheet lays them out they
            // are hidden, and a layout counts no hidden widget.
            int height = m_listColumn->spacing() * int(m_rows.size() - 1);
            for (const QWidget* row : std::as_const(m_rows))
                height += row->sizeHint().height();
            m_list->setFixedHeight(std::min(160, height));
        }
        // The editor comes on screen: the first proposal is loaded.
        if (!m_selected && !m_suggestions.isEmpty())
            load(m_suggestions.first());
    } else if (!ready) {
        // Forgetting the proposals when the state is no longer ready makes the next ready state
        // load afresh, even if a retry brings back exactly the same ones.
        m_suggestions.clear();
    }
    updateButtons();
    // The visible block may have changed, so the height is fitted again; the width is fixed.
    adjustSize();
}

// An index outside the stored proposals is ignored, which also covers the time after follow() has
// cleared them.
void DeriveNextSheet::choose(int row)
{
    if (row >= 0 && row < m_suggestions.size())
        load(m_suggestions[row]);
}

void DeriveNextSheet::load(const DeriveNextSuggestion& suggestion)
{
    m_selected = suggestion.id();
    // The field lays out the bounded line; left as loaded, it stands for the
    // whole title.
    m_loadedTitle = suggestion.text;
    // Both remembered forms are set before the field changes, so titleText(), if called in
    // response to the change, already compares with the new pair.
    m_shownTitle = OutsideText::line(suggestion.text);
    m_title->setText(m_shownTitle);
    m_loadedContent = suggestion.content.value_or(QString());
    m_shownContent = OutsideText::block(m_loadedContent);
    m_content->setPlainText(m_shownContent);
    // The highlight is set on every row, which also clears the one chosen before. With a single
    // proposal there are no rows and the loop does nothing.
    for (int i = 0; i < m_rows.size(); ++i)
        static_cast<ProposalRow*>(m_rows[i])->setSelected(m_suggestions[i].id() == m_selected);
}

void DeriveNextSheet::updateButtons()
{
    // The text in the field is tested, so a title of spaces alone counts as missing.
    const bool hasTitle = !text::trimmedWhitespaceAndNewlines(m_title->text()).isEmpty();
    m_discard->setEnabled(hasTitle);
    m_add->setEnabled(hasTitle);
    m_run->setEnabled(hasTitle);
}

// If a long title is shown shortened and left alone, the full one is returned; after a change of
// even one character, the field's text is. Restoring the displayed text exactly brings the full
// title back, since only the texts are compared.
QString DeriveNextSheet::titleText() const
{
    const QString shown = m_title->text();
    return shown == m_shownTitle ? m_loadedTitle : shown;
}
QString DeriveNextSheet::contentText() const
{
    const QString shown = m_content->toPlainText();
    return shown == m_shownContent ? m_loadedContent : shown;
}

// An empty reason removes the message, so the owner can use the same call to clear an earlier
// failure.
void DeriveNextSheet::setError(const QString& reason)
{
    m_error->setText(reason);
    m_error->setVisible(!reason.isEmpty());
}

// Visibility is asked relative to the sheet, so a reason set before the sheet is on screen is
// still reported. While the proposals block is hidden the answer is empty.
QString DeriveNextSheet::errorText() const { return m_error->isVisibleTo(this) ? m_error->text() : QString(); }

bool DeriveNextSheet::release(QPointer<DeriveNextSheet>& sheet, QObject* owner)
{
    if (!sheet)
        return false;
    DeriveNextSheet* shown = sheet;
    // The owner's pointer is cleared first, so anything that hiding sets off already finds no
    // sheet there.
    sheet = nullptr;
    // Cuts every signal from the sheet to the owner, so the hidden sheet can't trigger another
    // action before it is deleted.
    shown->disconnect(owner);
    shown->hide();
    // This can be reached from a click on one of the sheet's own buttons, whose handler is still
    // on the stack; deleting at once would destroy the sender beneath it.
    shown->deleteLater();
    return true;
}

} // namespace orlo
