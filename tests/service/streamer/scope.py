"""The clients of each scope, and what the server tells them about one another."""
import itertools
import secrets


CAMERA_HIGH = 0  # the layer number of the media events


class Client:
    """One authenticated management link."""

    def __init__(self, link, user_id, scope_id, ssrcs, published):
        self.link = link
        self.user_id = user_id
        self.scope_id = scope_id
        self.ssrcs = ssrcs  # audio, video layer 0, video layer 1, screen
        self.published = published  # audio, video, screen
        self.media_links = []  # by index: first, second (media.MediaLink)
        self.fingerprint = ""  # of the client's DTLS identity, from its sign-in
        self.candidates = [None, None]  # the reflexive (address, port) it announced per media link
        self.sent_layers = set()  # the video layers it announced as started and not stopped

    def relays_rtp(self, ssrc):
        """Whether the others get the client's RTP of that SSRC. They get one camera layer, as a
        client shows one: the low one only while the high one is not sent."""
        return ssrc != self.ssrcs[2] or CAMERA_HIGH not in self.sent_layers


class Scopes:
    def __init__(self, pb):
        self.pb = pb
        self.scopes = {}
        self._ssrcs = itertools.count(0x10000000, 4)

    def next_ssrcs(self):
        first = next(self._ssrcs)
        return [first, first + 1, first + 2, first + 3]

    def clients(self, scope_id=None):
        if scope_id is None:
            return [c for members in self.scopes.values() for c in members]
        return list(self.scopes.get(scope_id, []))

    def find(self, user_id):
        return [c for c in self.clients() if c.user_id == user_id]

    def join(self, client):
        others = self.clients(client.scope_id)
        self.scopes.setdefault(client.scope_id, []).append(client)
        for other in others:
            other.link.send(self.user_event(client, connected=True))
            client.link.send(self.user_event(other, connected=True))

    def leave(self, client):
        members = self.scopes.get(client.scope_id, [])
        if client not in members:
            return
        members.remove(client)
        if not members:
            del self.scopes[client.scope_id]
        for other in members:
            other.link.send(self.user_event(client, connected=False))

    def user_event(self, client, connected):
        message = self.pb.ServerMessage(type=self.pb.ServerMessage.USER_EVENT)
        event = message.userEvent
        event.type = self.pb.UserEvent.USER_CONNECTION
        event.userId = client.user_id
        event.audioSsrc, event.videoSsrc, event.videoLowSsrc, event.screenSsrc = client.ssrcs
        event.isConnected = connected
        if connected:
            event.audioPublished, event.videoPublished, event.screenPublished = client.published
        return message

    def relay(self, sender, event):
        """A user event of a client to the others of its scope: a message to its recipient
        when it names one, otherwise to everybody else."""
        message = self.pb.ServerMessage(type=self.pb.ServerMessage.USER_EVENT)
        message.userEvent.CopyFrom(event)
        message.userEvent.ClearField("scopeId")
        is_message = event.type == self.pb.UserEvent.USER_MESSAGE
        recipient = event.userId if is_message and event.HasField("userId") else None
        message.userEvent.userId = sender.user_id
        for other in self.clients(sender.scope_id):
            if other is not sender and (recipient is None or other.user_id == recipient):
                other.link.send(message)

    def p2p_modes(self, scope_id, enable):
        """P2P_MODE events that send the two clients of the scope to each other directly (the
        first to join leads) or back through the server; None until both announced both
        candidates."""
        members = self.clients(scope_id)
        if len(members) != 2 or (enable and any(None in c.candidates for c in members)):
            return None
        credentials = {c: (secrets.token_hex(2), secrets.token_hex(11)) for c in members}
        messages = []
        first, second = members
        for own, other in ((first, second), (second, first)):
            message = self.pb.ServerMessage(type=self.pb.ServerMessage.USER_EVENT)
            event = message.userEvent
            event.type = self.pb.UserEvent.P2P_MODE
            event.userId = other.user_id
            event.enableP2p = enable
            if enable:
                event.p2pControlling = own is first
                event.localIce.ufrag, event.localIce.pwd = credentials[own]
                event.remoteIce.ufrag, event.remoteIce.pwd = credentials[other]
                for candidate, announced in zip((event.firstLinkCandidate, event.secondLinkCandidate),
                                                other.candidates):
                    candidate.address, candidate.port = announced
                event.fingerprint = other.fingerprint
            messages.append((own, message))
        return messages
