# A read-only script of the same name already stands in a writable out directory (on POSIX run as
# an unprivileged user, for whom the file's bits count): it is replaced by the new script, since
# the file itself is never opened, only renamed over.
import os

from generators import write, write_planted_case


def plant(path):
    write(path, "-- an earlier script\n")
    os.chmod(path, 0o444)


write_planted_case(plant)
os.chmod("files/out", 0o777)
