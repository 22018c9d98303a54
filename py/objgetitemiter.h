// The iterator of objects that offer __getitem__ but no __iter__: it calls __getitem__ with
// 0, 1, 2 ... until IndexError or StopIteration. Implemented in py/objgetitemiter.cpp.
#pragma once

#include "py/obj.h"

// args: the __getitem__ method and its self, as found by ox_load_method. The iterator is
// built in iter_buf (which the caller must supply).
ox_obj_t ox_obj_new_getitem_iter(const ox_obj_t *args, ox_obj_iter_buf_t *iter_buf);
