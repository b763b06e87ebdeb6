#ifndef KESTRAME_TESTS_SAMEBITS_H
#define KESTRAME_TESTS_SAMEBITS_H

// Equality of the bits, where == would take -0 for 0 and never a NaN for itself: what
// a copy, a file or a journal must give back.

#include <QVector>

#include <cstring>
#include <type_traits>

inline bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

template<typename T>
bool sameBits(const QVector<T> &a, const QVector<T> &b)
{
    static_assert(std::is_trivially_copyable_v<T>, "only plain values compare by their bits");
    return a.size() == b.size() && std::memcmp(a.constData(), b.constData(), sizeof(T) * size_t(a.size())) == 0;
}

#endif
