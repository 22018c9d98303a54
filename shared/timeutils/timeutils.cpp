// Calendar arithmetic over days counted from 1970-01-01 (the civil-from-days method: years
// of 365.2425 days in 400-year eras that start on March 1).
#include "shared/timeutils/timeutils.h"

bool timeutils_is_leap_year(uint32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

uint32_t timeutils_days_in_month(uint32_t year, uint32_t month) {
    static constexpr uint8_t days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && timeutils_is_leap_year(year) ? 29 : days[(month - 1) % 12];
}

uint32_t timeutils_year_day(uint32_t year, uint32_t month, uint32_t day) {
    uint32_t yday = day;
    for (uint32_t m = 1; m < month; m++) {
        yday += timeutils_days_in_month(year, m);
    }
    return yday;
}

static int64_t days_from_civil(int64_t y, uint32_t m, uint32_t d) {
    y -= m <= 2;
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    uint32_t yoe = (uint32_t)(y - era * 400);
    uint32_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    uint32_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + (int64_t)doe - 719468;
}

int64_t timeutils_seconds_since_1970(uint32_t year, uint32_t month, uint32_t day, uint32_t hour, uint32_t minute,
                                     uint32_t second) {
    return days_from_civil(year, month, day) * 86400 + (int64_t)hour * 3600 + minute * 60 + second;
}

void timeutils_seconds_since_1970_to_struct_time(int64_t seconds, timeutils_struct_time_t *tm) {
    int64_t days = seconds / 86400;
    int64_t rem = seconds % 86400;
    if (rem < 0) {
        rem += 86400;
        days--;
    }
    tm->tm_hour = (uint8_t)(rem / 3600);
    tm->tm_min = (uint8_t)(rem % 3600 / 60);
    tm->tm_sec = (uint8_t)(rem % 60);
    // 1970-01-01 was a Thursday (3 with Monday as 0).
    tm->tm_wday = (uint8_t)(((days % 7) + 7 + 3) % 7);
    int64_t z = days + 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    uint32_t doe = (uint32_t)(z - era * 146097);
    uint32_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    uint32_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    uint32_t mp = (5 * doy + 2) / 153;
    uint32_t d = doy - (153 * mp + 2) / 5 + 1;
    uint32_t m = mp < 10 ? mp + 3 : mp - 9;
    int64_t y = (int64_t)yoe + era * 400 + (m <= 2);
    tm->tm_year = (uint16_t)y;
    tm->tm_mon = (uint8_t)m;
    tm->tm_mday = (uint8_t)d;
    tm->tm_yday = (uint16_t)timeutils_year_day((uint32_t)y, m, d);
}

// Floor division carrying *low into its next unit, which has `per` of it.
static int32_t carry(int32_t *low, int32_t per) {
    int32_t q = *low / per;
    if (*low % per < 0) {
        q--;
    }
    *low -= q * per;
    return q;
}

int64_t timeutils_mktime_1970(int32_t year, int32_t month, int32_t mday, int32_t hours, int32_t minutes,
                              int32_t seconds) {
    minutes += carry(&seconds, 60);
    hours += carry(&minutes, 60);
    mday += carry(&hours, 24);
    month -= 1; // counted from 0 while carrying
    year += carry(&month, 12);
    month += 1;
    while (mday < 1) {
        if (--month == 0) {
            month = 12;
            year--;
        }
        mday += (int32_t)timeutils_days_in_month((uint32_t)year, (uint32_t)month);
    }
    for (int32_t dim; mday > (dim = (int32_t)timeutils_days_in_month((uint32_t)year, (uint32_t)month));) {
        mday -= dim;
        if (++month == 13) {
            month = 1;
            year++;
        }
    }
    return timeutils_seconds_since_1970((uint32_t)year, (uint32_t)month, (uint32_t)mday, (uint32_t)hours,
                                        (uint32_t)minutes, (uint32_t)seconds);
}
