# One level deeper than the deepest legal file: the list that holds the node of level 5001 is the
# 10001st open bracket.
from generators import write_chain_case

write_chain_case(5001, succeeds=False)
