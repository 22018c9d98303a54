from .. import level as parent_level
from ..sub import twice
print("inner init", __name__, parent_level, twice(21))
