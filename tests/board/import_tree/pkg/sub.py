print("sub init", __name__, __file__)
def twice(x):
    return 2 * x
