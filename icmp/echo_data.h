#pragma once
// The data of an echo request of `size` bytes: the echo text, cut or padded with spaces. A
// negative size sends no data rather than reaching outside the buffers.

#include <algorithm>
#include <cstring>
#include <vector>

inline std::vector<char> EchoRequestData(int size, const char* text)
{
    std::vector<char> data(size < 0 ? 0 : std::size_t(size), ' ');
    std::copy_n(text, std::min(data.size(), std::strlen(text)), data.begin());
    return data;
}
