// The preview window's scene. Its parts live in call/, where the window's context object
// "CallWindow" is not hidden by the type of CallWindow.qml beside this file.
import QtQuick 2.15
import "call"

PreviewScene {}
