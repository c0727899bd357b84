#!/usr/bin/env python3
"""A page of termsim studio as a script: connects to the address on the
first line of OUT_FILE and then does each action in turn.

  {...}            sends that JSON message
  wait:RUN         reads until a state whose run is RUN (10 s at most)
  waits            reads until a state of a module that waits for input
  sleep:SECONDS    sleeps, reading nothing
  ms:LOW:HIGH      reads the states that came and checks the last one's ms
  is:RUN[|RUN]     reads the states that came and checks the last one's run
  close            closes the socket

Exits 1 with a message when a check fails or the server goes away."""
import base64, json, os, socket, struct, sys, time


class Page:
    def __init__(self, url):
        hostport, token = url.split("//")[1].split("/?token=")
        host, port = hostport.rsplit(":", 1)
        self.sock = socket.create_connection((host, int(port)), timeout=10)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall((
            f"GET /ws?token={token} HTTP/1.1\r\nHost: {hostport}\r\n"
            f"Origin: http://{hostport}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            f"Sec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n").encode())
        self.buffer = b""
        while b"\r\n\r\n" not in self.buffer:
            self.buffer += self.receive()
        head, _, self.buffer = self.buffer.partition(b"\r\n\r\n")
        if b" 101 " not in head.split(b"\r\n")[0]:
            sys.exit("page: the upgrade was refused: " + head.decode(errors="replace"))
        self.state = None

    def receive(self):
        data = self.sock.recv(65536)
        if not data:
            sys.exit("page: the server closed the connection")
        return data

    def send(self, text):
        payload = text.encode()
        mask = os.urandom(4)
        size = len(payload)
        head = struct.pack("!BB", 0x81, 0x80 | size) if size < 126 else \
            struct.pack("!BBH", 0x81, 0xFE, size)
        self.sock.sendall(head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))

    def message(self, timeout):
        """The next text message, or None when none came within timeout."""
        self.sock.settimeout(timeout)
        try:
            while True:
                while len(self.buffer) < 2:
                    self.buffer += self.receive()
                size, at = self.buffer[1] & 0x7F, 2
                if size == 126:
                    while len(self.buffer) < 4:
                        self.buffer += self.receive()
                    size, at = struct.unpack("!H", self.buffer[2:4])[0], 4
                elif size == 127:
                    while len(self.buffer) < 10:
                        self.buffer += self.receive()
                    size, at = struct.unpack("!Q", self.buffer[2:10])[0], 10
                while len(self.buffer) < at + size:
                    self.buffer += self.receive()
                opcode, payload = self.buffer[0] & 0x0F, self.buffer[at:at + size]
                self.buffer = self.buffer[at + size:]
                if opcode == 1:
                    message = json.loads(payload)
                    if message["type"] == "state":
                        self.state = message
                    return message
        except socket.timeout:
            return None


def catch_up(page):
    """Reads what came meanwhile, for at most 0.2 s."""
    end = time.monotonic() + 0.2
    while time.monotonic() < end and page.message(max(0.01, end - time.monotonic())):
        pass


Page.catch_up = catch_up


def main():
    page = Page(open(sys.argv[1]).readline().strip())
    for action in sys.argv[2:]:
        if action.startswith("{"):
            page.send(action)
        elif action.startswith("wait:"):
            end = time.monotonic() + 10
            while not (page.state and page.state["run"] == action[5:]):
                if time.monotonic() > end:
                    sys.exit(f"page: no {action[5:]} state came; the last: {page.state}")
                page.message(0.5)
        elif action == "waits":
            end = time.monotonic() + 10
            while not (page.state and page.state.get("waitsForInput")):
                if time.monotonic() > end:
                    sys.exit(f"page: no state of a waiting module came; the last: {page.state}")
                page.message(0.5)
        elif action.startswith("sleep:"):
            time.sleep(float(action[6:]))
        elif action.startswith("ms:"):
            low, high = (int(x) for x in action[3:].split(":"))
            page.catch_up()
            if not low <= page.state["ms"] <= high:
                sys.exit(f"page: ms {page.state['ms']} is not within {low} to {high}")
        elif action.startswith("is:"):
            page.catch_up()
            if page.state["run"] not in action[3:].split("|"):
                sys.exit(f"page: the run is {page.state['run']}, not {action[3:]}")
        elif action == "close":
            page.sock.close()
        else:
            sys.exit("page: unknown action " + action)


main()
