# Integers: promotion past the small range, printing, floor division and modulo signs.
big = 1073741823
print(big + 1, -(-1073741824), big * big)
print(2 ** 100)
print(-7 // 2, -7 % 2, 7 // -2, 7 % -2)
x = 1
for i in range(70):
    x = x * 3
print(x, x // 3 ** 60, x % 1000)
print(True + 1, 1 << 40, (1 << 40) >> 39, -(1 << 31))
