/*
 * Stores keys as a tree inside one append-only sequence. Lookup and creation both split a path at
 * its backslashes and step from parent to child through children_, which maps a parent's position
 * and a case-folded name to the child's position, so entries of keys_ must never move or be
 * removed. The root key stands apart: top-level keys have kTop as parent, not the root's position,
 * and kTop also means "not found". createKey does not check its path, so KeyPathProblem has to
 * accept it beforehand.
 */
#include "platform/registry/hive.h"

#include <algorithm>
#include <functional>

namespace platform {
namespace {

bool hasControlChar(std::string_view s)
{
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F)
            return true;
    return false;
}

// UTF-8 characters: every byte that does not continue a sequence starts one.
std::size_t charCount(std::string_view s)
{
    return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// Calls part(name) for each part of a valid path, stopping when it returns false.
template <class F>
void forEachPart(std::string_view path, F&& part)
{
    while (!path.empty()) {
        const std::size_t sep = path.find('\\');
        if (!part(path.substr(0, sep)) || sep == std::string_view::npos)
            return;
        path.remove_prefix(sep + 1);
    }
}

} // namespace

const char* KeyPathProblem(std::string_view path)
{
    if (path.empty())
        return nullptr;
    if (hasControlChar(path))
        return "control character in a key path";
    std::size_t depth = 0;
    const char* problem = nullptr;
    forEachPart(path, [&](std::string_view name) {
        if (name.empty())
            problem = "empty key name";
        else if (charCount(name) > kMaxKeyNameChars)
            problem = "key name longer than 255 characters";
        else if (++depth > kMaxKeyDepth)
            problem = "key path deeper than 512 levels";
        return problem == nullptr;
    });
    // forEachPart stops once nothing remains after a separator, so "a\" yields only "a" and the
    // empty last part has to be caught here.
    if (!problem && path.back() == '\\')
        problem = "empty key name";
    return problem;
}

bool IsValidValueName(std::string_view name)
{
    return !hasControlChar(name);
}

std::string FoldRegName(std::string_view name)
{
    std::string folded(name);
    // Bytes of multi-byte UTF-8 characters are all 0x80 or above and pass unchanged, so names
    // differing only in the case of an accented letter stay distinct.
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return folded;
}

std::size_t Hive::EdgeHash::operator()(const Edge& e) const
{
    return std::hash<std::string>{}(e.foldedName) ^ (e.parent * 0x9E3779B97F4A7C15ull);
}

std::size_t Hive::childIndex(std::size_t parent, std::string_view name) const
{
    const auto it = children_.find(Edge{parent, FoldRegName(name)});
    return it == children_.end() ? HiveKey::kTop : it->second;
}

std::size_t Hive::addKey(std::size_t parent, std::string_view name, bool listed)
{
    // The 1 is the separator: "Software\Foo" gets 8 + 1 + 3 = 12.
    const std::size_t parentSize = parent == HiveKey::kTop ? 0 : keys_[parent].pathSize + 1;
    keys_.push_back({std::string(name), parent, parentSize + name.size(), false, {}});
    if (listed)
        list(keys_.back());
    children_.emplace(Edge{parent, FoldRegName(name)}, keys_.size() - 1);
    return keys_.size() - 1;
}

void Hive::list(HiveKey& key)
{
    // Keys start unlisted in addKey and are counted on their first listing only, so creating a key
    // again leaves the total unchanged.
    if (!key.listed)
        pathBytes_ += key.pathSize;
    key.listed = true;
}

const HiveKey* Hive::findKey(std::string_view path) const
{
    if (path.empty())
        return root_ == HiveKey::kTop ? nullptr : &keys_[root_];
    std::size_t at = HiveKey::kTop;
    forEachPart(path, [&](std::string_view name) {
        at = childIndex(at, name);
        // Going on after a miss would look up the next part from kTop, and "Missing\Software"
        // would find the top-level "Software".
        return at != HiveKey::kTop;
    });
    return at == HiveKey::kTop ? nullptr : &keys_[at];
}

HiveKey& Hive::createKey(std::string_view path, Parents parents)
{
    if (path.empty()) {
        if (root_ == HiveKey::kTop) {
            keys_.push_back({});
            root_ = keys_.size() - 1;
        }
        return keys_[root_];
    }
    // Parents first: keys_ keeps each parent before its children.
    const bool listParents = parents == Parents::listed;
    std::size_t at = HiveKey::kTop;
    forEachPart(path, [&](std::string_view name) {
        const std::size_t child = childIndex(at, name);
        at = child == HiveKey::kTop ? addKey(at, name, listParents) : child;
        if (listParents)
            list(keys_[at]);
        return true;
    });
    // With implied parents this is the only listing, and it also covers a key that existed merely
    // as a parent.
    list(keys_[at]);
    return keys_[at];
}

std::string Hive::pathOf(const HiveKey& key) const
{
    // Names are filled in from the end: for "A\BC", "BC" lands at 2 and "A" at 0.
    std::string path(key.pathSize, '\\');
    std::size_t end = key.pathSize;
    for (const HiveKey* k = &key;; k = &keys_[k->parent]) {
        end -= k->name.size();
        std::copy(k->name.begin(), k->name.end(), path.begin() + static_cast<std::ptrdiff_t>(end));
        if (k->parent == HiveKey::kTop)
            return path;
        --end; // the separator, already in place
    }
}

} // namespace platform
