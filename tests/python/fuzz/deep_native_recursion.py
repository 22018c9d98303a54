# Recursion through native code (generator resumes, calls, repr and comparison of containers
# that hold themselves) must end as RuntimeError at the machine-stack or Python-
# stack check, leaving enough of the stack's margin that its guard word survives: the subscript
# after each case checks the guard and resets the board if it was overwritten.
def nested_generators():
    for x in nested_generators():
        yield x


def self_calling():
    self_calling()


def attempt(label, fn):
    try:
        fn()
        print(label, "returned")
    except RuntimeError:
        print(label, "RuntimeError")
    print(label, [10, 20][1])


looped_list = []
looped_list.append(looped_list)
other_list = []
other_list.append(other_list)
looped_dict = {}
looped_dict[1] = looped_dict

attempt("generators", lambda: list(nested_generators()))
attempt("calls", self_calling)
attempt("list repr", lambda: repr(looped_list))
attempt("dict repr", lambda: repr(looped_dict))
attempt("list compare", lambda: looped_list == other_list)
# The program goes on normally after all of them.
print(sum(x for x in range(5)))
