// The call window's scene. Its parts live in call/, where the window's context object
// "CallWindow" is not hidden by this file's own type name.
import QtQuick 2.15
import "call"

CallScene {}
