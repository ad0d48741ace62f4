// The C records in this platform's natural layout (LP64): field order as published, sizes
// and offsets fixed here so that a change to the header cannot slip past callers unnoticed.
#include <cstddef>

#include "tlv_sdk/include/tlv_api.h"

// The # operator turns the names into text and the adjacent literals join, so a wrong offset for
// message in TLVError stops the build with "TLVError.message moved".
#define TLV_ASSERT_OFFSET(record, field, offset) \
    static_assert(offsetof(record, field) == (offset), #record "." #field " moved")
// sizeof counts trailing padding, so this also catches a field appended after the last checked
// offset, unless the field fits into that padding.
#define TLV_ASSERT_SIZE(record, size) static_assert(sizeof(record) == (size), #record " changed size")

// The numbers below hold only with these type widths; on another data model this assertion names
// the cause behind the other failures.
static_assert(sizeof(void*) == 8 && sizeof(int) == 4 && sizeof(bool) == 1, "records are laid out for LP64");

// The 5120 bytes before length plus its own 4 make 5124. That is no multiple of 8, so an 8-byte
// field placed after an odd number of texts needs 4 bytes of padding.
TLV_ASSERT_SIZE(TLVString, 5124);
TLV_ASSERT_OFFSET(TLVString, length, 5120);
TLV_ASSERT_SIZE(TLVError, 5128);
TLV_ASSERT_OFFSET(TLVError, message, 4);

// Three texts of 5124 bytes each: 5124, 10248 and 15372 are the first three multiples.
TLV_ASSERT_SIZE(TLVInitOptions, 15372);
TLV_ASSERT_OFFSET(TLVInitOptions, configUrl, 5124);
TLV_ASSERT_OFFSET(TLVInitOptions, streamerEndpointResolver, 10248);

TLV_ASSERT_SIZE(TLVVideoStreamDescriptor, 16);
TLV_ASSERT_OFFSET(TLVVideoStreamDescriptor, useAdaptation, 12);
// Two texts start at 16: 16 + 5124 = 5140 for signature, and 5140 + 5124 = 10264 for the size.
TLV_ASSERT_SIZE(TLVAuthDetails, 10264);
TLV_ASSERT_OFFSET(TLVAuthDetails, expires, 8);
TLV_ASSERT_OFFSET(TLVAuthDetails, salt, 16);
TLV_ASSERT_OFFSET(TLVAuthDetails, signature, 5140);
// The two autopublish fields take one byte each, then two bytes of padding lead to videoStream at
// 10252. Its 16 bytes end at 10268, and 4 more bytes of padding put authDetails on a multiple of
// 8, at 10272.
TLV_ASSERT_SIZE(TLVConnectionDescriptor, 20536);
TLV_ASSERT_OFFSET(TLVConnectionDescriptor, scopeId, 5124);
TLV_ASSERT_OFFSET(TLVConnectionDescriptor, autopublishVideo, 10248);
TLV_ASSERT_OFFSET(TLVConnectionDescriptor, autopublishAudio, 10249);
TLV_ASSERT_OFFSET(TLVConnectionDescriptor, videoStream, 10252);
TLV_ASSERT_OFFSET(TLVConnectionDescriptor, authDetails, 10272);

TLV_ASSERT_SIZE(TLVDevice, 10248);
TLV_ASSERT_OFFSET(TLVDevice, id, 5124);
// The fields end at 10268, but the imageData pointer gives the record 8-byte alignment, so its
// size is rounded up to 10272 and elements of an array stay aligned.
TLV_ASSERT_SIZE(TLVScreenCaptureSource, 10272);
TLV_ASSERT_OFFSET(TLVScreenCaptureSource, title, 5124);
TLV_ASSERT_OFFSET(TLVScreenCaptureSource, imageData, 10248);
TLV_ASSERT_OFFSET(TLVScreenCaptureSource, imageLength, 10256);
TLV_ASSERT_OFFSET(TLVScreenCaptureSource, width, 10260);
TLV_ASSERT_OFFSET(TLVScreenCaptureSource, height, 10264);
TLV_ASSERT_SIZE(TLVMediaPublishOptions, 5128);
TLV_ASSERT_OFFSET(TLVMediaPublishOptions, nativeWidth, 5124);

TLV_ASSERT_SIZE(TLVVideoFrame, 64);
TLV_ASSERT_OFFSET(TLVVideoFrame, stride, 12);
TLV_ASSERT_OFFSET(TLVVideoFrame, plane, 32);
TLV_ASSERT_SIZE(TLVRenderRequest, 5144);
TLV_ASSERT_OFFSET(TLVRenderRequest, userData, 5128);
TLV_ASSERT_OFFSET(TLVRenderRequest, frameCallback, 5136);
TLV_ASSERT_SIZE(TLVRenderSinkRequest, 10272);
TLV_ASSERT_OFFSET(TLVRenderSinkRequest, filter, 5124);
TLV_ASSERT_OFFSET(TLVRenderSinkRequest, flag, 10248);
TLV_ASSERT_OFFSET(TLVRenderSinkRequest, value1, 10252);
TLV_ASSERT_OFFSET(TLVRenderSinkRequest, callbackOpaque, 10256);
TLV_ASSERT_OFFSET(TLVRenderSinkRequest, callback, 10264);
TLV_ASSERT_SIZE(TLVDrawRequest, 24);

// height comes before width here, so code that fills the record by position must keep that order.
TLV_ASSERT_SIZE(TLVVideoFrameSizeChangedEvent, 5132);
TLV_ASSERT_OFFSET(TLVVideoFrameSizeChangedEvent, height, 5124);
TLV_ASSERT_OFFSET(TLVVideoFrameSizeChangedEvent, width, 5128);
TLV_ASSERT_SIZE(TLVConnectionLostEvent, 10256);
TLV_ASSERT_OFFSET(TLVConnectionLostEvent, errCode, 5124);
TLV_ASSERT_OFFSET(TLVConnectionLostEvent, errMessage, 5128);
TLV_ASSERT_OFFSET(TLVConnectionLostEvent, willReconnect, 10252);
TLV_ASSERT_SIZE(TLVSessionReconnectedEvent, 5124);
// userId moves from 5124 to 5128 for 8-byte alignment. The three flags sit in consecutive bytes,
// and one byte of padding follows them. The last text ends at 15392 + 5124 = 20516, rounded up to
// 20520.
TLV_ASSERT_SIZE(TLVUserStateChangedEvent, 20520);
TLV_ASSERT_OFFSET(TLVUserStateChangedEvent, userId, 5128);
TLV_ASSERT_OFFSET(TLVUserStateChangedEvent, isConnected, 5136);
TLV_ASSERT_OFFSET(TLVUserStateChangedEvent, audioPublished, 5137);
TLV_ASSERT_OFFSET(TLVUserStateChangedEvent, videoPublished, 5138);
TLV_ASSERT_OFFSET(TLVUserStateChangedEvent, videoSinkId, 5140);
TLV_ASSERT_OFFSET(TLVUserStateChangedEvent, screenPublished, 10264);
TLV_ASSERT_OFFSET(TLVUserStateChangedEvent, screenSinkId, 10268);
TLV_ASSERT_OFFSET(TLVUserStateChangedEvent, mediaType, 15392);
TLV_ASSERT_SIZE(TLVMicActivityEvent, 4);
TLV_ASSERT_SIZE(TLVMicGainEvent, 4);
TLV_ASSERT_SIZE(TLVSpeechActivityEntry, 16);
TLV_ASSERT_OFFSET(TLVSpeechActivityEntry, activity, 8);
// Each pointer needs a multiple of 8: the first moves from 5124 to 5128, the second from 5140 to
// 5144. The last count ends at 5156, and the size is rounded up to 5160.
TLV_ASSERT_SIZE(TLVSpeechActivityEvent, 5160);
TLV_ASSERT_OFFSET(TLVSpeechActivityEvent, speechActivity, 5128);
TLV_ASSERT_OFFSET(TLVSpeechActivityEvent, speechActivityCount, 5136);
TLV_ASSERT_OFFSET(TLVSpeechActivityEvent, activeSpeakers, 5144);
TLV_ASSERT_OFFSET(TLVSpeechActivityEvent, activeSpeakersCount, 5152);
TLV_ASSERT_SIZE(TLVDeviceListChangedEvent, 3);
TLV_ASSERT_SIZE(TLVMediaStatsEvent, 10320);
TLV_ASSERT_OFFSET(TLVMediaStatsEvent, mediaType, 5124);
TLV_ASSERT_OFFSET(TLVMediaStatsEvent, remoteUserId, 10248);
TLV_ASSERT_OFFSET(TLVMediaStatsEvent, direction, 10256);
TLV_ASSERT_OFFSET(TLVMediaStatsEvent, netBps, 10264);
TLV_ASSERT_OFFSET(TLVMediaStatsEvent, cumulativePacketLoss, 10292);
TLV_ASSERT_OFFSET(TLVMediaStatsEvent, avOffset, 10316);
TLV_ASSERT_SIZE(TLVMessageEvent, 10256);
TLV_ASSERT_OFFSET(TLVMessageEvent, data, 5124);
TLV_ASSERT_OFFSET(TLVMessageEvent, srcUserId, 10248);
TLV_ASSERT_SIZE(TLVMediaConnTypeChangedEvent, 15372);
TLV_ASSERT_OFFSET(TLVMediaConnTypeChangedEvent, connectionType, 10248);
// isActive is followed by three bytes of padding, which bring issueCode to 10252. The message then
// runs from 10256 to 15380.
TLV_ASSERT_SIZE(TLVMediaIssueEvent, 15380);
TLV_ASSERT_OFFSET(TLVMediaIssueEvent, isActive, 10248);
TLV_ASSERT_OFFSET(TLVMediaIssueEvent, issueCode, 10252);
TLV_ASSERT_OFFSET(TLVMediaIssueEvent, message, 10256);
TLV_ASSERT_SIZE(TLVMediaInterruptEvent, 5128);
TLV_ASSERT_OFFSET(TLVMediaInterruptEvent, flag, 5124);

// Fifteen pointers of 8 bytes make 120. A host fills this table in its own binary, so moving an
// entry would make the library call the wrong function.
TLV_ASSERT_SIZE(TLVServiceListener, 120);
TLV_ASSERT_OFFSET(TLVServiceListener, onVideoFrameSizeChanged, 8);
TLV_ASSERT_OFFSET(TLVServiceListener, onMessage, 88);
TLV_ASSERT_OFFSET(TLVServiceListener, onMediaStreamFailure, 112);
