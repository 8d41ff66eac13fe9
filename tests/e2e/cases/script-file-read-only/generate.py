# Read-only scripts already stand at the names of the current and the next seconds in a writable
# out directory (on POSIX run as an unprivileged user, for whom the file's bits count): each is left
# as it is, and the script appears at the first free second after them.
import os

from generators import write, write_planted_case


def plant(path):
    write(path, "-- an earlier script\n")
    os.chmod(path, 0o444)


write_planted_case(plant)
os.chmod("files/out", 0o777)
