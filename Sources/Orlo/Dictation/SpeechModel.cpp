/*
 * Gives the fixed system paths of the English model and checks that they exist.
 */
#include "Orlo/Dictation/SpeechModel.h"

#include <QFileInfo>

namespace orlo {

SpeechModel SpeechModel::usEnglish()
{
    const QString root = QStringLiteral("/usr/share/pocketsphinx/model/en-us/");
    return {root + QStringLiteral("en-us"), root + QStringLiteral("en-us.lm.bin"),
            root + QStringLiteral("cmudict-en-us.dict")};
}

bool SpeechModel::isInstalled() const
{
    // Checks presence and kind, not content: a damaged file passes here and can still fail at
    // loading.
    return QFileInfo(acousticModel).isDir() && QFileInfo(languageModel).isFile() && QFileInfo(dictionary).isFile();
}

} // namespace orlo
