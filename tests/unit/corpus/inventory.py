"""A small inventory for a parts drawer: classes, dicts, comprehensions and f-strings."""

import time
from collections import namedtuple

Part = namedtuple("Part", ("name", "value", "count"))

LOW_STOCK = 3


class InventoryError(Exception):
    pass


class Drawer:
    """One drawer of parts, indexed by name."""

    def __init__(self, label, parts=None):
        self.label = label
        self._parts = {}
        for part in parts or ():
            self.add(part)

    def add(self, part):
        if part.name in self._parts:
            old = self._parts[part.name]
            self._parts[part.name] = Part(part.name, part.value, old.count + part.count)
        else:
            self._parts[part.name] = part

    def take(self, name, count=1):
        try:
            part = self._parts[name]
        except KeyError:
            raise InventoryError(f"no {name} in drawer {self.label}")
        if part.count < count:
            raise InventoryError(f"only {part.count} of {name} left, wanted {count}")
        self._parts[name] = Part(part.name, part.value, part.count - count)
        return part.value

    def low(self):
        return sorted(p.name for p in self._parts.values() if p.count <= LOW_STOCK)

    def __len__(self):
        return sum(p.count for p in self._parts.values())

    def __contains__(self, name):
        return name in self._parts and self._parts[name].count > 0

    def __repr__(self):
        return f"Drawer({self.label!r}, {len(self)} parts)"


class LabelledDrawer(Drawer):
    def __init__(self, label, colour, parts=None):
        super().__init__(label, parts)
        self.colour = colour

    def __repr__(self):
        base = super().__repr__()
        return f"{base[:-1]}, {self.colour})"


def report(drawers):
    lines = []
    total = 0
    for drawer in drawers:
        n = len(drawer)
        total += n
        lines.append(f"{drawer.label:>8}: {n:4d} parts")
        for name in drawer.low():
            lines.append(f"          low: {name}")
    lines.append(f"   total: {total:4d}")
    return "\n".join(lines)


def by_value(drawers):
    table = {}
    for drawer in drawers:
        for name, part in drawer._parts.items():
            table.setdefault(part.value, []).append((drawer.label, name))
    return {value: sorted(places) for value, places in table.items()}


def restock(drawer, orders):
    done, failed = [], []
    for name, count in orders:
        if count <= 0:
            continue
        try:
            drawer.add(Part(name, None, count))
        except (TypeError, ValueError) as e:
            failed.append((name, str(e)))
        else:
            done.append(name)
        finally:
            time.sleep(0)
    return done, failed


resistors = Drawer("R", [Part("10k", 10000, 25), Part("4k7", 4700, 2), Part("220", 220, 40)])
caps = LabelledDrawer("C", "blue", [Part("100n", 1e-7, 30), Part("10u", 1e-5, 1)])

if __name__ == "__main__":
    print(report([resistors, caps]))
    print(resistors.take("10k", 5), "10k" in resistors, "1M" in resistors)
    print(by_value([resistors, caps]))
    print(restock(resistors, [("1M", 5), ("0R", 0)]))
    try:
        caps.take("10u", 2)
    except InventoryError as err:
        print("error:", err)
