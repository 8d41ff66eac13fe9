# A FIFO at the script's name would block a run that opened it for writing until some reader came:
# it is replaced instead.
import os

from generators import write_planted_case

write_planted_case(os.mkfifo)
