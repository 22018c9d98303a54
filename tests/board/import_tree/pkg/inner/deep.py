from . import __name__ as package_name
from ... import nothing
