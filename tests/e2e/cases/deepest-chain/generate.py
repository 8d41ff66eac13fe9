# The deepest legal menu file: one node on every level down to 5000, the last one without children.
from generators import write_chain_case

write_chain_case(5000, succeeds=True)
