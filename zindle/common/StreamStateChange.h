// Whether a media stream of a call is published: the argument of the controller's video state
// signals and of the video item's onVideoStateChanged. The numbers are fixed.
#pragma once

#include <QMetaType>

enum StreamStateChange { StreamStarted = 0, StreamStopped = 1 };

Q_DECLARE_METATYPE(StreamStateChange)
