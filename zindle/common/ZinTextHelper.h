// Given to QML scenes as "ZinTextHelper": lets the text component pick a font for Chinese,
// Japanese and Korean text and its rendering mode.
#pragma once

#include <QObject>
#include <QRegularExpression>

class ZinTextHelper : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool nativeFontRendering READ nativeFontRendering CONSTANT)

public:
    // None once the application has been torn down.
    static ZinTextHelper *instance();

    Q_INVOKABLE bool isCJK(const QString &text) const;
    // The text component's font choice for CJK text is needed on every supported toolkit version.
    Q_INVOKABLE bool workaroundQTBUG38703() const { return true; }
    bool nativeFontRendering() const { return true; }

private:
    ZinTextHelper();

    const QRegularExpression m_cjkCharacter;
};
