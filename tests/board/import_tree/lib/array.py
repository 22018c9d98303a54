kind = "array from /lib"
