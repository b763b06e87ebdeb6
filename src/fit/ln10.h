#ifndef KESTRAME_LN10_H
#define KESTRAME_LN10_H

// ln 10: the band model is written in log10, its derivatives and the log scale of the
// bracket need the natural logarithm.
constexpr double kLn10 = 2.302585092994046;

#endif
