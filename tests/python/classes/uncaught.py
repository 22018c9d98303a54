# An uncaught exception of a user class prints its own name in the traceback.
class MyErr(ValueError):
    pass


print("before")
raise MyErr("msg")
