/*
 * Turns 16-bit speech samples into text with the PocketSphinx library. Loading builds the options
 * first and the decoder from them, and hands out an object only when both exist. After that, one
 * flag says whether an utterance is open: feeding samples opens one when needed and returns the
 * words so far, and finishing closes it and returns the final words.
 */
#include "OrloMedia/PocketSphinxDecoder.h"

#include <QByteArray>

#include <pocketsphinx.h>

namespace orlo {

struct PocketSphinxDecoder::Handles {
    cmd_ln_t* config = nullptr;
    ps_decoder_t* decoder = nullptr;

    // A load that fails halfway destroys this too, so each pointer is tested; the decoder goes
    // before the options it was built from.
    ~Handles()
    {
        if (decoder)
            ps_free(decoder);
        if (config)
            cmd_ln_free_r(config);
    }
};

Result<std::unique_ptr<SpeechDecoder>> PocketSphinxDecoder::load(const SpeechModel& model)
{
    if (!model.isInstalled())
        return Result<std::unique_ptr<SpeechDecoder>>::failure(
            QStringLiteral("the speech model is not installed (%1)").arg(model.acousticModel));
    // Named locals keep the encoded paths alive while the option call reads their constData().
    const QByteArray hmm = model.acousticModel.toLocal8Bit();
    const QByteArray lm = model.languageModel.toLocal8Bit();
    const QByteArray dict = model.dictionary.toLocal8Bit();
    auto handles = std::make_unique<Handles>();
    // One pass: the second passes rescore at the end of an utterance and
    // would change words already shown; quiet: the library logs to stderr.
    handles->config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-lm", lm.constData(), "-dict",
                                  dict.constData(), "-fwdflat", "no", "-bestpath", "no", "-logfn", "/dev/null",
                                  nullptr);
    if (!handles->config)
        return Result<std::unique_ptr<SpeechDecoder>>::failure(QStringLiteral("the recogniser's options were refused"));
    handles->decoder = ps_init(handles->config);
    if (!handles->decoder)
        return Result<std::unique_ptr<SpeechDecoder>>::failure(
            QStringLiteral("the speech model could not be loaded from %1").arg(model.acousticModel));
    return std::unique_ptr<SpeechDecoder>(new PocketSphinxDecoder(std::move(handles)));
}

PocketSphinxDecoder::PocketSphinxDecoder(std::unique_ptr<Handles> handles)
    : m_handles(std::move(handles))
{
}

PocketSphinxDecoder::~PocketSphinxDecoder()
{
    // The handles are members and outlive this body, so the decoder still exists here.
    if (m_inUtterance)
        ps_end_utt(m_handles->decoder);
}

void PocketSphinxDecoder::begin()
{
    if (m_inUtterance)
        ps_end_utt(m_handles->decoder);
    // A refused start leaves the flag false, so the next samples try again and finish() returns an
    // empty string.
    m_inUtterance = ps_start_utt(m_handles->decoder) >= 0;
}

QString PocketSphinxDecoder::process(const qint16* samples, qsizetype count)
{
    if (!m_inUtterance)
        begin();
    // The two FALSE arguments ask for the search to run now and say that more of the utterance may
    // follow.
    ps_process_raw(m_handles->decoder, samples, size_t(count), FALSE, FALSE);
    return hypothesis();
}

QString PocketSphinxDecoder::finish()
{
    if (!m_inUtterance)
        return {};
    // Ending comes before reading the words, so audio the decoder still held back counts towards
    // them.
    ps_end_utt(m_handles->decoder);
    m_inUtterance = false;
    return hypothesis();
}

QString PocketSphinxDecoder::hypothesis() const
{
    int32 score = 0;
    const char* words = ps_get_hyp(m_handles->decoder, &score);
    return words ? QString::fromUtf8(words) : QString();
}

} // namespace orlo
