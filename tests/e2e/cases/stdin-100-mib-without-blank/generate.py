# 100 MiB of standard input without a blank, from a file.
from generators import write_long_answer_case

write_long_answer_case()
