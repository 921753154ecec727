// The decimal digits of a number, for the programs' texts and names, which
// print numbers without printf.
#pragma once

namespace zerik_tool
{

// The longest count of digits: those of 2^64 - 1.
constexpr unsigned MAX_DECIMAL_DIGITS = 20;

// Writes the digits of `value` backwards so that they end just before `end`,
// and returns where they start: at most MAX_DECIMAL_DIGITS before `end`.
inline char *put_digits_before(char *end, unsigned long long value)
{
    do {
        *--end = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    return end;
}

} // namespace zerik_tool
