# FIFOs at the names of the current and the next seconds would block a run that opened one for
# writing until some reader came: they are left as they are, and the script appears at the first
# free second after them.
import os

from generators import write_planted_case

write_planted_case(os.mkfifo)
