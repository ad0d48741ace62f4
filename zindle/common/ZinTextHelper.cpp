#include "zindle/common/ZinTextHelper.h"

#include <QCoreApplication>

#include <mutex>

namespace {

std::mutex helperLock;
ZinTextHelper *helper = nullptr;
bool tornDown = false;

void destroyHelper()
{
    std::lock_guard<std::mutex> guard(helperLock);
    delete helper;
    helper = nullptr;
    tornDown = true;
}

} // namespace

ZinTextHelper *ZinTextHelper::instance()
{
    std::lock_guard<std::mutex> guard(helperLock);
    if (!helper && !tornDown) {
        helper = new ZinTextHelper;
        qAddPostRoutine(destroyHelper);
    }
    return helper;
}

// Hangul Jamo, Hangul compatibility Jamo, Hangul syllables, the CJK radicals, description
// characters, symbols and punctuation, strokes, enclosed letters, the unified ideographs with
// extensions A and B, Hiragana, Katakana, half- and full-width forms.
ZinTextHelper::ZinTextHelper()
    : m_cjkCharacter("([\\x{1100}-\\x{11FF}\\x{3130}-\\x{318F}\\x{AC00}-\\x{D7AF}\\x{2E80}-\\x{2EFF}"
                     "\\x{2F00}-\\x{2FDF}\\x{2FF0}-\\x{2FFF}\\x{3000}-\\x{303F}\\x{31C0}-\\x{31EF}"
                     "\\x{3200}-\\x{32FF}\\x{3400}-\\x{4DBF}\\x{4E00}-\\x{9FFF}\\x{20000}-\\x{2A6DF}"
                     "\\x{3040}-\\x{309F}\\x{30A0}-\\x{30FF}\\x{FF00}-\\x{FFEF}])")
{
}

bool ZinTextHelper::isCJK(const QString &text) const
{
    return m_cjkCharacter.match(text).hasMatch();
}
