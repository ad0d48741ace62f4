"""One management link: TLS connection, framed messages, authentication, then events."""
import asyncio
import ssl

import framing
import signing
from scope import Client


class Link:
    def __init__(self, service, reader, writer):
        self.service = service
        self.pb = service.pb
        self.reader = reader
        self.writer = writer
        self.client = None

    def send(self, message):
        self.send_bytes(framing.frame(message.SerializeToString()))

    def send_bytes(self, data):
        if not self.writer.is_closing():
            self.writer.write(data)

    def close(self):
        self.writer.close()

    async def run(self):
        self.service.links.append(self)
        try:
            while True:
                payload = await framing.read_frame(self.reader)
                message = self.pb.ClientMessage()
                message.ParseFromString(payload)
                await self.handle(message)
        except (asyncio.IncompleteReadError, ConnectionError, ssl.SSLError, framing.FramingError) as error:
            self.service.report("link ended: %s" % type(error).__name__)
        except Exception as error:  # a malformed message ends the link like any other fault
            self.service.report("link failed: %s" % error)
        finally:
            self.service.links.remove(self)
            if self.client:
                self.service.scopes.leave(self.client)
                self.service.media.remove_links(self.client)
            self.writer.close()

    async def handle(self, message):
        pb = self.pb
        if self.client is None:
            if message.type != pb.ClientMessage.AUTH_REQUEST:
                raise ValueError("expected an authentication request first")
            await self.authenticate(message.authRequest)
        elif message.type == pb.ClientMessage.USER_EVENT:
            self.on_user_event(message.userEvent)
        elif message.type == pb.ClientMessage.MEDIA_EVENT:
            self.on_media_event(message.mediaEvent)

    async def authenticate(self, request):
        service = self.service
        if not service.options["answerAuth"]:
            return
        details = request.authDetails
        refusal = signing.check(service.secret, service.app_id, details)
        reply = self.pb.ServerMessage(type=self.pb.ServerMessage.AUTH_RESPONSE)
        if refusal:
            reply.authResponse.result = self.pb.AuthResponse.AUTH_ERROR_1
            reply.authResponse.errorCode = refusal
            self.send(reply)
            service.report("auth refused %d" % refusal)
            await self.writer.drain()
            self.close()
            return
        client = Client(self, details.userId, details.scopeId, service.scopes.next_ssrcs(),
                        (request.autopublishAudio, request.autopublishVideo, False))
        client.fingerprint = request.fingerprint
        media_links = service.media.add_links(client, request)
        self.fill_accepted(reply.authResponse, client, media_links)
        self.send(reply)
        self.client = client
        service.scopes.join(client)
        service.report("auth ok user=%d scope=%s" % (client.user_id, client.scope_id))

    def fill_accepted(self, response, client, media_links):
        service = self.service
        response.result = self.pb.AuthResponse.AUTH_OK
        for media_link, candidate, ice in zip(media_links, (response.firstLinkCandidate, response.secondLinkCandidate),
                                              (response.firstLinkIce, response.secondLinkIce)):
            candidate.address, candidate.port = service.media_address
            ice.ufrag = media_link.ufrag
            ice.pwd = media_link.pwd
        response.fingerprint = service.media.identity.fingerprint
        response.audioSsrc, response.videoSsrc, response.videoLowSsrc, response.screenSsrc = client.ssrcs
        response.setupRole = service.setup_role

    def on_media_event(self, event):
        """Keeps the video layers the client sends; reports them as "layer user=U start|stop L" and
        pushed statistics as "stats user=U media=M transport=T uplink=N downlink=N first=USER:SSRC:SECONDS"."""
        started = event.type == self.pb.MediaEvent.START_VIDEO_LAYER
        if started or event.type == self.pb.MediaEvent.STOP_VIDEO_LAYER:
            layer = event.updateVideoLayer.layer
            if started:
                self.client.sent_layers.add(layer)
            else:
                self.client.sent_layers.discard(layer)
            self.service.report("layer user=%d %s %d" % (self.client.user_id, "start" if started else "stop", layer))
            return
        if event.type != self.pb.MediaEvent.PUSH_STATS:
            return
        video = event.mediaType == self.pb.VIDEO
        push = event.pushVideoStats if video else event.pushAudioStats
        first = "-"
        if push.downlink:
            record = push.downlink[0]
            first = "%d:%d:%d" % (record.userId, record.ssrc, record.timestamp)
        self.service.report("stats user=%d media=%s transport=%d uplink=%d downlink=%d first=%s" % (
            self.client.user_id, "video" if video else "audio", event.statsParam, len(push.uplink),
            len(push.downlink), first))

    def on_user_event(self, event):
        pb = self.pb
        if event.type == pb.UserEvent.KEEP_ALIVE:
            if self.service.options["echoKeepAlive"]:
                echo = pb.ServerMessage(type=pb.ServerMessage.USER_EVENT)
                echo.userEvent.type = pb.UserEvent.KEEP_ALIVE
                echo.userEvent.keepAlive = True
                self.send(echo)
            self.service.report("keepalive user=%d" % self.client.user_id)
        elif event.type in (pb.UserEvent.USER_MESSAGE, pb.UserEvent.USER_MEDIA_STATE):
            if event.type == pb.UserEvent.USER_MEDIA_STATE:
                self.client.published = (event.audioPublished, event.videoPublished, event.screenPublished)
            self.service.scopes.relay(self.client, event)
        elif event.type == pb.UserEvent.P2P_CANDIDATE:
            self.on_candidate(event)

    def on_candidate(self, event):
        """Keeps the client's reflexive address of a media link and reports it as
        "candidate user=U link=L <host>:<port>"."""
        for link, field in enumerate(("firstLinkCandidate", "secondLinkCandidate")):
            if event.HasField(field):
                candidate = getattr(event, field)
                self.client.candidates[link] = (candidate.address, candidate.port)
                self.service.report("candidate user=%d link=%d %s:%d" % (
                    self.client.user_id, link, candidate.address, candidate.port))

