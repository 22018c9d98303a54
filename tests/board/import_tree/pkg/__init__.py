print("pkg init", __name__, __path__)
from . import sub
from .sub import twice
level = "pkg"
