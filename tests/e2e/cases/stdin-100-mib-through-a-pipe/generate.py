# 100 MiB of standard input without a blank, through a pipe, which cannot be given back what was
# read too far. Not under Wine, where 10 MiB through a pipe already takes some 18 seconds.
from generators import write_long_answer_case

write_long_answer_case()
