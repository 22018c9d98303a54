// Calendar arithmetic: dates and times as seconds since 1970-01-01 00:00:00 and back, in
// the proleptic Gregorian calendar with no time zone.
#pragma once

#include <stdint.h>

typedef struct _timeutils_struct_time_t {
    uint16_t tm_year; // e.g. 2016
    uint8_t tm_mon;   // 1-12
    uint8_t tm_mday;  // 1-31
    uint8_t tm_hour;
    uint8_t tm_min;
    uint8_t tm_sec;
    uint8_t tm_wday;  // 0 = Monday
    uint16_t tm_yday; // 1 = January 1
} timeutils_struct_time_t;

bool timeutils_is_leap_year(uint32_t year);
uint32_t timeutils_days_in_month(uint32_t year, uint32_t month);
uint32_t timeutils_year_day(uint32_t year, uint32_t month, uint32_t day);
int64_t timeutils_seconds_since_1970(uint32_t year, uint32_t month, uint32_t day, uint32_t hour, uint32_t minute,
                                     uint32_t second);
void timeutils_seconds_since_1970_to_struct_time(int64_t seconds, timeutils_struct_time_t *tm);
