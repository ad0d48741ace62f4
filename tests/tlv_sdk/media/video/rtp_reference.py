#!/usr/bin/python3
"""Independent RTP/RTCP reader and writer for the packetizer tests, over GStreamer's rtp library.

  rtp_reference.py decode HEX...   one line per packet: RTP header fields or the RTCP packets in it
  rtp_reference.py rr SSRC BLOCK_SSRC FRACTION LOST HIGHEST JITTER LSR DLSR
                                   prints a receiver report with one block, as hex
"""
import sys

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtp", "1.0")
from gi.repository import Gst, GstRtp  # noqa: E402


def buffer_of(data):
    return Gst.Buffer.new_wrapped(data)


def decode_rtcp(data):
    buf = buffer_of(data)
    if not GstRtp.RTCPBuffer.validate_reduced(buf):
        return "invalid rtcp"
    rtcp = GstRtp.RTCPBuffer()
    GstRtp.RTCPBuffer.map(buf, Gst.MapFlags.READ, rtcp)
    packet = GstRtp.RTCPPacket()
    parts = []
    more = rtcp.get_first_packet(packet)
    while more:
        if packet.get_type() == GstRtp.RTCPType.SR:
            ssrc, ntp, rtptime, packets, octets = packet.sr_get_sender_info()
            parts.append("SR ssrc=%d ntp=%d rtp=%d packets=%d octets=%d blocks=%d"
                         % (ssrc, ntp, rtptime, packets, octets, packet.get_rb_count()))
        else:
            parts.append("type=%d" % int(packet.get_type()))
        more = packet.move_to_next()
    rtcp.unmap()
    return "; ".join(parts)


def decode_rtp(data):
    buf = buffer_of(data)
    ok, rtp = GstRtp.RTPBuffer.map(buf, Gst.MapFlags.READ)
    if not ok:
        return "invalid rtp"
    fields = ["RTP version=%d" % rtp.get_version(), "pt=%d" % rtp.get_payload_type(),
              "marker=%d" % int(rtp.get_marker()), "seq=%d" % rtp.get_seq(),
              "ts=%d" % rtp.get_timestamp(), "ssrc=%d" % rtp.get_ssrc(),
              "payload=%d" % rtp.get_payload_len()]
    if rtp.get_extension():
        found, element = rtp.get_extension_onebyte_header(2, 0)
        fields.append("ext2=" + (bytes(element).hex() if found else "none"))
    rtp.unmap()
    return " ".join(fields)


def decode(hex_packet):
    data = bytes.fromhex(hex_packet)
    if len(data) >= 4 and 200 <= data[1] <= 207:
        return decode_rtcp(data)
    return decode_rtp(data)


def receiver_report(ssrc, block_ssrc, fraction, lost, highest, jitter, lsr, dlsr):
    buf = GstRtp.RTCPBuffer.new(1400)
    rtcp = GstRtp.RTCPBuffer()
    GstRtp.RTCPBuffer.map(buf, Gst.MapFlags.READ | Gst.MapFlags.WRITE, rtcp)
    packet = GstRtp.RTCPPacket()
    rtcp.add_packet(GstRtp.RTCPType.RR, packet)
    packet.rr_set_ssrc(ssrc)
    packet.add_rb(block_ssrc, fraction, lost, highest, jitter, lsr, dlsr)
    rtcp.unmap()
    ok, info = buf.map(Gst.MapFlags.READ)
    data = bytes(info.data)
    buf.unmap(info)
    return data.hex()


def main(argv):
    Gst.init(None)
    if len(argv) >= 2 and argv[1] == "decode":
        for hex_packet in argv[2:]:
            print(decode(hex_packet))
        return 0
    if len(argv) == 10 and argv[1] == "rr":
        print(receiver_report(*(int(value) for value in argv[2:])))
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
