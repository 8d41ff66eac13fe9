# Links planted at the names of the current and the next seconds, as another user could plant them
# in a shared directory: each is left as it is, what it points to (a private file, a full device) is
# never opened, so it keeps its bytes, and the script appears at the first free second after them.
import os

from generators import write, write_planted_case

write("files/private.txt", "not to be overwritten\n")
os.chmod("files/private.txt", 0o600)
links = iter(["../private.txt", "/dev/full"] * 200)
write_planted_case(lambda path: os.symlink(next(links), path))
