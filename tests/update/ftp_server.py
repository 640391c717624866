"""Loopback FTP servers for the update-check tests.

Usage: ftp_server.py MODE ROOT
  serve      anonymous read-only access to ROOT
  noanon     only user "gwq" (password "secret"): anonymous log-ins are refused
  endless    every file is an endless line of 'A' whose size the server does not tell,
             except that one named "slow.ini" arrives one byte every 0.2 seconds
  silent     accepts connections and never says a word
Prints the port it listens on (on 127.0.0.1) as the first line of standard output.
"""
import socket
import sys
import time


class EndlessFile:
    name = "endless.ini"
    closed = False

    def read(self, size=65536):
        return b"A" * (size if size and size > 0 else 65536)

    def seek(self, *args):
        pass

    def close(self):
        self.closed = True


class SlowFile(EndlessFile):
    name = "slow.ini"

    def read(self, size=65536):
        time.sleep(0.2)
        return b"A"


def ftp_server(mode, root):
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.filesystems import AbstractedFS
    from pyftpdlib.handlers import FTPHandler
    from pyftpdlib.servers import FTPServer

    authorizer = DummyAuthorizer()
    if mode == "noanon":
        authorizer.add_user("gwq", "secret", root, perm="elr")
    else:
        authorizer.add_anonymous(root, perm="elr")

    class EndlessFS(AbstractedFS):
        def open(self, filename, mode):
            if filename.endswith("slow.ini"):
                return SlowFile()
            return EndlessFile()

    class Handler(FTPHandler):
        # Refused log-ins are answered at once instead of after the usual 3-second delay.
        auth_failed_timeout = 0.1

        def ftp_SIZE(self, path):
            if mode == "endless":
                self.respond("502 SIZE not implemented.")  # no size to stop at
            else:
                super().ftp_SIZE(path)

    Handler.authorizer = authorizer
    Handler.abstracted_fs = EndlessFS if mode == "endless" else AbstractedFS
    Handler.passive_ports = None
    Handler.banner = "test server ready"
    server = FTPServer(("127.0.0.1", 0), Handler)
    print(server.socket.getsockname()[1], flush=True)
    server.serve_forever(timeout=0.2)


def silent_server():
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    print(listener.getsockname()[1], flush=True)
    held = []
    while True:
        connection, _ = listener.accept()
        held.append(connection)  # keep it open, never answer


def main():
    mode, root = sys.argv[1], sys.argv[2]
    import logging
    logging.basicConfig(level=logging.CRITICAL)
    if mode == "silent":
        silent_server()
    else:
        ftp_server(mode, root)


if __name__ == "__main__":
    main()
