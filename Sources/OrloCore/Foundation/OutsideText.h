#pragma once

#include <QString>
#include <QStringView>

// Text that comes from outside (agents, pages, repositories, files, other
// programs) as the main thread lays it out: a label, a tooltip, a field or a
// painted row. Laying out costs with its length and with the marks stacked on
// each letter, so a view lays out only a bounded form of it, then elides that
// to its width; the stored text stays whole. Its direction controls do
// nothing (an override in a title never turns "gnp.exe" into "exe.png"), and
// one line of it (a title, a file or branch name), which sits among words of
// ours, is isolated from what stands around it.
namespace orlo::OutsideText {

// UTF-16 units shown of one line, and of a block (a tooltip, a wrapped text).
inline constexpr qsizetype lineLength = 512;
inline constexpr qsizetype blockLength = 8192;
// Combining marks kept on one letter; more are dropped.
inline constexpr int marksPerLetter = 4;

enum class Form {
    line, // one line: capped at lineLength, isolated when it holds right-to-left text
    block, // capped at blockLength
};

// The form of text a view lays out: direction controls dropped, the marks on
// a letter past marksPerLetter dropped, cut at the form's length. Never reads
// more than a bounded prefix of text. A cut text ends with "…".
QString shown(QStringView text, Form form);

// How much of a text shown() reads at most for the form. A text joined from
// outside parts shows the same when each part is first cut to this length,
// and joining the cut parts copies no more than that.
qsizetype readLength(Form form);

inline QString line(QStringView text) { return shown(text, Form::line); }
inline QString block(QStringView text) { return shown(text, Form::block); }

// The explicit direction formatting characters: embeddings and overrides
// (U+202A..U+202E), isolates (U+2066..U+2069), the left-to-right, right-to-left
// and Arabic letter marks (U+200E, U+200F, U+061C).
bool isDirectionControl(char32_t c);

} // namespace orlo::OutsideText
