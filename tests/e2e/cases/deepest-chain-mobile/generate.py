# The deepest legal menu file under the mobile walk: a node on every level down to 5000.
from generators import write_chain_case

write_chain_case(5000, succeeds=True, menu_type=3)
