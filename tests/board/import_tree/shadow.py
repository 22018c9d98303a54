kind = "file beside the directory"
