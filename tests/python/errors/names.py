# Name resolution: a global shadows a builtin until it is deleted; unknown names fail.
len = lambda x: "mine"
print(len([1, 2]))
del len
print(len([1, 2]))
try:
    undefined_name
except NameError as e:
    print("NameError:", e.args[0])
