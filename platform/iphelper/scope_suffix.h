#pragma once
// The "%scope" of an IPv6 address as people and resolver files write it: one reading for the
// echo client, the neighbour look-up and the resolver files, so that they agree on what is valid.

#include <string_view>

namespace platform {

struct ScopeSuffix {
    enum Kind { Invalid, Index, Name } kind = Invalid;
    unsigned index = 0; // of Index
};

// Digits are an interface index, valid from 1 up to INT_MAX (the kernel's indexes are ints);
// anything else is an interface name where it could be one: shorter than IF_NAMESIZE, without
// blanks, controls, '/', ':', '%', '#' or ';'.
ScopeSuffix ParseScopeSuffix(std::string_view text);

// The interface index that `text` names, a name looked up; 0 when it is invalid or no interface
// has that name. An index is taken as written: the send says when no such interface exists.
unsigned ScopeSuffixIndex(std::string_view text);

} // namespace platform
