import QtQuick 2.15

// Text that picks a font able to show Chinese, Japanese and Korean characters.
Text {
    onTextChanged: {
        if (ZinTextHelper.workaroundQTBUG38703() && ZinTextHelper.isCJK(text))
            font.family = "Microsoft JhengHei"
    }
    Component.onCompleted: {
        if (ZinTextHelper.nativeFontRendering)
            renderType = Text.NativeRendering
    }
}
