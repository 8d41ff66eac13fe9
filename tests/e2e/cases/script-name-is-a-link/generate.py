# Links planted at the script's name, as another user could plant them in a shared directory: each
# is replaced by the script, and what it points to (a private file, a full device) is never
# opened, so it keeps its bytes.
import os

from generators import write, write_planted_case

write("files/private.txt", "not to be overwritten\n")
os.chmod("files/private.txt", 0o600)
links = iter(["../private.txt", "/dev/full"] * 200)
write_planted_case(lambda path: os.symlink(next(links), path))
