// The standard error numbers carried by OSError: storage, streams and hardware report
// failures with these values (the usual POSIX numbering, fixed here so that the firmware
// does not depend on the C library's choice).
#pragma once

#define OX_EPERM (1)
#define OX_ENOENT (2)
#define OX_EIO (5)
#define OX_EAGAIN (11)
#define OX_EACCES (13)
#define OX_EBUSY (16)
#define OX_EEXIST (17)
#define OX_ENODEV (19)
#define OX_ENOTDIR (20)
#define OX_EISDIR (21)
#define OX_EINVAL (22)
#define OX_EMFILE (24)
#define OX_ENOSPC (28)
#define OX_EROFS (30)
